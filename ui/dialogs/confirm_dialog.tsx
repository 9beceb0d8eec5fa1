// A question with one or two buttons; closing answers no.
import { Button } from '../controls/buttons';
import { Modal } from '../controls/modal';
import type { DialogComponentProps } from '../job/dialog_queue';

export function ConfirmDialog({ request, answer }: DialogComponentProps<'confirm'>) {
  const { title, message, confirm, cancel, danger } = request.props;
  return (
    <Modal
      open
      size="sm"
      tone={danger ? 'danger' : undefined}
      title={title}
      description={message}
      onClose={() => answer(false)}
      footer={
        <>
          {cancel && <Button onClick={() => answer(false)}>{cancel}</Button>}
          <Button variant={danger ? 'danger' : 'primary'} autoFocus onClick={() => answer(true)}>
            {confirm}
          </Button>
        </>
      }
    />
  );
}
