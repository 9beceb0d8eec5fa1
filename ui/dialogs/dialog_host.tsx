// Shows the first request of the dialog queue and nothing else. The small
// dialogs are drawn here; every other kind by the component registered for it.
import type { ComponentType } from 'react';
import { registeredDialog, useDialogQueue, type DialogComponentProps, type DialogKind, type DialogRequest } from '../job/dialog_queue';
import { ConfirmDialog } from './confirm_dialog';
import { ImportChoiceDialog } from './import_choice_dialog';
import { IssuesDialog } from './issues_dialog';
import { PinDialog } from './pin_dialog';
import { SaveChangesDialog } from './save_changes_dialog';
import { SendAgainDialog } from './send_again_dialog';
import { UpdateDialog } from './update_dialog';
import { WrittenDialog } from './written_dialog';

/** The component of each kind, typed with its own props. */
type DialogComponents = { [K in DialogKind]?: ComponentType<DialogComponentProps<K>> };

const drawnHere: DialogComponents = {
  confirm: ConfirmDialog,
  'save-changes': SaveChangesDialog,
  pin: PinDialog,
  'import-choice': ImportChoiceDialog,
  written: WrittenDialog,
  update: UpdateDialog,
  'send-again': SendAgainDialog,
  issues: IssuesDialog,
};

function Shown<K extends DialogKind>({ request }: { request: DialogRequest<K> }) {
  const kind: K = request.kind;
  const Dialog = drawnHere[kind] ?? registeredDialog(kind);
  return Dialog ? <Dialog request={request} answer={request.resolve} /> : null;
}

export function DialogHost() {
  const request = useDialogQueue((s) => s.queue[0]) as DialogRequest | undefined;
  if (!request) return null;
  // A new key per request: each dialog starts with its own state.
  return <Shown key={request.id} request={request} />;
}
