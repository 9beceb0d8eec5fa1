// Applying the stored appearance before the first frame is drawn.
import { theme } from './theme';

/** Sets the stored theme on the document and the window before anything is drawn. */
export function applyStoredAppearance(): void {
  theme().applyStoredAppearance();
}
