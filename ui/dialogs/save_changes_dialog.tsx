// Save, drop or keep the changes of the open job; closing keeps them (cancel).
import { Button } from '../controls/buttons';
import { Modal } from '../controls/modal';
import { cx } from '../styles/classes';
import type { DialogComponentProps } from '../job/dialog_queue';

export function SaveChangesDialog({ request, answer }: DialogComponentProps<'save-changes'>) {
  return (
    <Modal
      open
      size="sm"
      title={`Save changes to ${request.props.name}?`}
      description="If you don't save, the changes since the last save are lost."
      onClose={() => answer('cancel')}
      footer={
        <>
          <Button variant="ghost" onClick={() => answer('discard')}>
            Don't Save
          </Button>
          <span className={cx('spacer')} />
          <Button onClick={() => answer('cancel')}>Cancel</Button>
          <Button variant="primary" autoFocus onClick={() => answer('save')}>
            Save
          </Button>
        </>
      }
    />
  );
}
