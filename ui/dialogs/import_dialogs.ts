// The review dialogs of settings read from SheetCAM files, registered with
// the dialog queue when the page starts.
import { registerDialog } from '../job/dialog_queue';
import { lazyPart } from '../app/lazy_part';

export function registerImportDialogs(): void {
  registerDialog(
    'post-import',
    lazyPart(() => import('./post_import_dialog').then((m) => m.PostImportDialog)),
  );
  registerDialog(
    'tool-import',
    lazyPart(() => import('./tool_import_dialog').then((m) => m.ToolImportDialog)),
  );
}
