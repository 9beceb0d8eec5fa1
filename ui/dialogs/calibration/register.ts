// The kerf and bevel calibration dialogs, registered with the dialog queue
// when the page starts; their components come in a chunk of their own the
// first time the preset editor opens one.
import { registerDialog } from '../../job/dialog_queue';
import { lazyPart } from '../../app/lazy_part';

export function registerCalibrationDialogs(): void {
  registerDialog(
    'kerf-calibration',
    lazyPart(() => import('./kerf_dialog').then((m) => m.KerfDialog)),
  );
  registerDialog(
    'bevel-calibration',
    lazyPart(() => import('./bevel_dialog').then((m) => m.BevelDialog)),
  );
}
