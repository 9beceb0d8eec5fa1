// The notices of the open-source software the program carries. The text is
// a chunk of its own, fetched when the dialog opens; a text that arrives
// after the dialog closed is dropped.
import { useEffect, useState } from 'react';
import { Button } from '../controls/buttons';
import { Modal } from '../controls/modal';
import { cx } from '../styles/classes';
import type { DialogComponentProps } from '../job/dialog_queue';

/** Where the notices text comes from; tests and test pages put their own loader here. */
export const noticesSource = {
  load: (): Promise<string> => import('./notices_text').then((m) => m.default),
};

export const noticesFailed =
  "The license list couldn't load. Reinstall Torvane, or open THIRD-PARTY-NOTICES.txt in the folder it is installed in.";

export function LicensesDialog({ answer }: DialogComponentProps<'licenses'>) {
  const [text, setText] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let open = true;
    noticesSource.load().then(
      (loaded) => {
        if (open) setText(loaded);
      },
      () => {
        if (open) setFailed(true);
      },
    );
    return () => {
      open = false;
    };
  }, []);
  const done = () => answer(undefined);
  return (
    <Modal
      open
      size="xl"
      title="Open Source Licenses"
      onClose={done}
      footer={
        <Button variant="primary" autoFocus onClick={done}>
          Done
        </Button>
      }
    >
      {failed ? (
        <div className={cx('callout', 'callout--error')} role="alert">
          {noticesFailed}
        </div>
      ) : (
        <pre className={cx('code-box', 'licenses')} aria-busy={text === null} aria-label="Open source licenses" tabIndex={0}>
          {text ?? ''}
        </pre>
      )}
    </Modal>
  );
}
