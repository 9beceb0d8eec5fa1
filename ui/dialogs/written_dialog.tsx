// A file written to a removable drive, with the drive's eject. While the
// eject runs the dialog cannot close; a failure shows and offers another try.
import { useState } from 'react';
import { Usb } from 'lucide-react';
import { Button } from '../controls/buttons';
import { Modal } from '../controls/modal';
import { cx } from '../styles/classes';
import { errorMessage } from '../app/bridge';
import type { DialogComponentProps } from '../job/dialog_queue';
import { dialogActions } from './dialog_actions';

export function WrittenDialog({ request, answer }: DialogComponentProps<'written'>) {
  const { title, file, drive } = request.props;
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const label = drive?.label ?? '';
  const done = () => answer(undefined);

  const eject = async () => {
    if (busy || !drive) return;
    setBusy(true);
    setFailure(null);
    const failed = await dialogActions.ejectOutputDrive(drive).catch((e: unknown) => errorMessage(e));
    if (failed === null) return done();
    setFailure(failed);
    setBusy(false);
  };

  return (
    <Modal
      open
      size="sm"
      title={title}
      closable={!busy}
      description={
        <>
          <b>{file}</b>
          {` is on ${label}.`}
        </>
      }
      onClose={done}
      footer={
        <>
          <Button disabled={busy} onClick={done}>
            Done
          </Button>
          {drive && (
            <Button variant="primary" icon={Usb} busy={busy} autoFocus onClick={() => void eject()}>
              {failure ? 'Try Again' : 'Eject Drive'}
            </Button>
          )}
        </>
      }
    >
      {failure && (
        <div className={cx('callout', 'callout--error')} role="alert">
          {failure}
        </div>
      )}
    </Modal>
  );
}
