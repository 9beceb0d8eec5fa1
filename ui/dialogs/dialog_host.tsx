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

type AnyDialog = ComponentType<DialogComponentProps<DialogKind>>;

const drawnHere: Partial<Record<DialogKind, AnyDialog>> = {
  confirm: ConfirmDialog as AnyDialog,
  'save-changes': SaveChangesDialog as AnyDialog,
  pin: PinDialog as AnyDialog,
  'import-choice': ImportChoiceDialog as AnyDialog,
  written: WrittenDialog as AnyDialog,
  update: UpdateDialog as AnyDialog,
  'send-again': SendAgainDialog as AnyDialog,
  issues: IssuesDialog as AnyDialog,
};

export function DialogHost() {
  const request = useDialogQueue((s) => s.queue[0]) as DialogRequest | undefined;
  if (!request) return null;
  const Dialog = drawnHere[request.kind] ?? (registeredDialog(request.kind) as AnyDialog | null);
  if (!Dialog) return null;
  // A new key per request: each dialog starts with its own state.
  return <Dialog key={request.id} request={request as never} answer={(v) => request.resolve(v as never)} />;
}
