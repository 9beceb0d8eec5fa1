// Installs an accepted update with its progress. The install starts once per
// request, however often the dialog mounts, and cannot be stopped.
import { useEffect, useState } from 'react';
import { ExternalLink } from 'lucide-react';
import { Button, ProgressBar } from '../controls/buttons';
import { Modal } from '../controls/modal';
import { cx } from '../styles/classes';
import { errorMessage } from '../app/bridge';
import { toast } from '../job/toast_store';
import type { DialogComponentProps, DialogRequest } from '../job/dialog_queue';
import { dialogActions } from './dialog_actions';

type Install = { state: 'running'; fraction: number } | { state: 'done' } | { state: 'failed'; message: string };

interface Running {
  current: Install;
  listeners: Set<(i: Install) => void>;
}

// One install per request; a second mount of the dialog joins the first.
const installs = new WeakMap<DialogRequest, Running>();

function installFor(request: DialogRequest<'update'>): Running {
  const running = installs.get(request);
  if (running) return running;
  const r: Running = { current: { state: 'running', fraction: 0 }, listeners: new Set() };
  installs.set(request, r);
  const tell = (i: Install) => {
    r.current = i;
    for (const l of r.listeners) l(i);
  };
  dialogActions
    .installUpdate(request.props.url, (fraction) => tell({ state: 'running', fraction }))
    .then(
      () => tell({ state: 'done' }),
      (e) => tell({ state: 'failed', message: errorMessage(e) }),
    );
  return r;
}

export function UpdateDialog({ request, answer }: DialogComponentProps<'update'>) {
  const [install, setInstall] = useState<Install>({ state: 'running', fraction: 0 });
  useEffect(() => {
    const run = installFor(request);
    setInstall(run.current);
    run.listeners.add(setInstall);
    return () => void run.listeners.delete(setInstall);
  }, [request]);
  const { version } = request.props;
  const close = () => answer(undefined);
  const download = async () => {
    close();
    try {
      await dialogActions.openWebsitePage('download');
    } catch (e) {
      toast.error("Couldn't Open the Browser", errorMessage(e));
    }
  };

  if (install.state === 'running') {
    return (
      <Modal open size="sm" title={`Updating to ${version}`} closable={false} onClose={() => {}}>
        <ProgressBar value={install.fraction} label={`Updating to ${version}`} />
      </Modal>
    );
  }
  if (install.state === 'done') {
    return (
      <Modal
        open
        size="sm"
        title={`Updating to ${version}`}
        description={`Torvane ${version} is installed. Close Torvane and open it again to use it.`}
        onClose={close}
        footer={
          <Button variant="primary" autoFocus onClick={close}>
            Close
          </Button>
        }
      />
    );
  }
  return (
    <Modal
      open
      size="sm"
      title={`Updating to ${version}`}
      onClose={close}
      footer={
        <>
          <Button onClick={close}>Close</Button>
          <Button variant="primary" icon={ExternalLink} autoFocus onClick={() => void download()}>
            Download
          </Button>
        </>
      }
    >
      <div className={cx('callout', 'callout--error')} role="alert">
        {install.message}
      </div>
    </Modal>
  );
}
