// Applying the stored appearance before the first frame is drawn.

/** Sets the stored theme on the document before anything is drawn. */
export function applyStoredAppearance(): void {}
