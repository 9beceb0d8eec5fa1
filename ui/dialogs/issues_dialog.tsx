// The issues that stop a generate; picking one shows it and closes the dialog.
import { Button } from '../controls/buttons';
import { Modal } from '../controls/modal';
import type { DialogComponentProps } from '../job/dialog_queue';
import { IssueList } from './issue_list';

export function IssuesDialog({ request, answer }: DialogComponentProps<'issues'>) {
  const done = () => answer(undefined);
  return (
    <Modal
      open
      size="lg"
      tone="danger"
      title={request.props.title}
      description={request.props.intro}
      onClose={done}
      footer={
        <Button variant="primary" autoFocus onClick={done}>
          OK
        </Button>
      }
    >
      <IssueList issues={request.props.issues} onPick={done} />
    </Modal>
  );
}
