// Shows the first request of the dialog queue and nothing else, and above it
// the page's own file or message dialog while one is asked. The small
// dialogs are drawn here; every other kind by the component registered for it.
import type { ComponentType } from 'react';
import { registeredDialog, useDialogQueue, type DialogComponentProps, type DialogKind, type DialogRequest } from '../job/dialog_queue';
import { lazyPart } from '../app/lazy_part';
import { usePageDialogs } from '../shell/page_dialogs';

/** The component of each kind, typed with its own props. */
type DialogComponents = { [K in DialogKind]?: ComponentType<DialogComponentProps<K>> };

const drawnHere: DialogComponents = {
  confirm: lazyPart(() => import('./confirm_dialog').then((m) => m.ConfirmDialog)),
  'save-changes': lazyPart(() => import('./save_changes_dialog').then((m) => m.SaveChangesDialog)),
  pin: lazyPart(() => import('./pin_dialog').then((m) => m.PinDialog)),
  'import-choice': lazyPart(() => import('./import_choice_dialog').then((m) => m.ImportChoiceDialog)),
  written: lazyPart(() => import('./written_dialog').then((m) => m.WrittenDialog)),
  update: lazyPart(() => import('./update_dialog').then((m) => m.UpdateDialog)),
  'send-again': lazyPart(() => import('./send_again_dialog').then((m) => m.SendAgainDialog)),
  issues: lazyPart(() => import('./issues_dialog').then((m) => m.IssuesDialog)),
};

const PageDialogs = lazyPart(() => import('./file_dialog').then((m) => m.PageDialogs));

function Shown<K extends DialogKind>({ request }: { request: DialogRequest<K> }) {
  const kind: K = request.kind;
  const Dialog = drawnHere[kind] ?? registeredDialog(kind);
  return Dialog ? <Dialog request={request} answer={request.resolve} /> : null;
}

export function DialogHost() {
  const request = useDialogQueue((s) => s.queue[0]) as DialogRequest | undefined;
  const pageDialog = usePageDialogs((s) => s.queue.length > 0);
  return (
    <>
      {/* A new key per request: each dialog starts with its own state. */}
      {request && <Shown key={request.id} request={request} />}
      {pageDialog && <PageDialogs />}
    </>
  );
}
