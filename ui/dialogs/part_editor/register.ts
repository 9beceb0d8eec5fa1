// The part editor, registered with the dialog queue when the page starts; its
// component comes in a chunk of its own at the first edit.
import { registerDialog } from '../../job/dialog_queue';
import { lazyPart } from '../../app/lazy_part';

export function registerPartEditorDialog(): void {
  registerDialog(
    'part-editor',
    lazyPart(() => import('./part_editor_dialog').then((m) => m.PartEditorDialog)),
  );
}
