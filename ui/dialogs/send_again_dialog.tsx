// A job recorded as cut before is sent again: does this send replace the
// earlier one or count as a new batch? Closing counts it as a new batch.
import { Button } from '../controls/buttons';
import { Modal } from '../controls/modal';
import type { DialogComponentProps } from '../job/dialog_queue';

/** The question's text; without stock labels it leaves out where the earlier send was cut from. */
export function sendAgainText(when: string, pieces: string): string {
  const from = pieces ? ` and cut from ${pieces}` : '';
  return `This job was sent before (${when})${from}. If this send fixes that one, it takes its place. If it is another batch, both count.`;
}

export function SendAgainDialog({ request, answer }: DialogComponentProps<'send-again'>) {
  return (
    <Modal
      open
      size="sm"
      title="A New Batch?"
      description={sendAgainText(request.props.when, request.props.pieces)}
      onClose={() => answer('add')}
      footer={
        <>
          <Button onClick={() => answer('replace')}>Replace Earlier Send</Button>
          <Button variant="primary" autoFocus onClick={() => answer('add')}>
            New Batch
          </Button>
        </>
      }
    />
  );
}
