// The licences dialog, registered with the dialog queue when the page starts;
// its component and its text come in chunks of their own at the first opening.
import { lazyPart } from '../app/lazy_part';
import { screens } from '../app/screens';
import { dialogs, registerDialog } from '../job/dialog_queue';

export function registerLicensesDialog(): void {
  registerDialog(
    'licenses',
    lazyPart(() => import('./licenses_dialog').then((m) => m.LicensesDialog)),
  );
  screens.openLicences = () => void dialogs.licenses();
}
