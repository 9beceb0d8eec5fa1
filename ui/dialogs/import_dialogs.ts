// The review dialogs of settings read from SheetCAM files, registered with
// the dialog queue when the page starts.
import { registerDialog } from '../job/dialog_queue';
import { PostImportDialog } from './post_import_dialog';
import { ToolImportDialog } from './tool_import_dialog';

export function registerImportDialogs(): void {
  registerDialog('post-import', PostImportDialog);
  registerDialog('tool-import', ToolImportDialog);
}
