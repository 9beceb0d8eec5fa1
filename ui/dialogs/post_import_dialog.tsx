// A post read from a file beside the machine's post, setting by setting, and
// whether to take it. Nothing is saved here: the caller decides what taking
// it means.
import { Button } from '../controls/buttons';
import { Modal } from '../controls/modal';
import { cx } from '../styles/classes';
import type { DialogComponentProps } from '../job/dialog_queue';
import { postChangeText, postDiff } from './post_summary';

export function PostImportDialog({ request, answer }: DialogComponentProps<'post-import'>) {
  const { found, current } = request.props;
  const rows = postDiff(current, found.config);
  const changed = rows.filter((r) => r.changed).length;
  return (
    <Modal
      open
      size="lg"
      title={`Import ${found.name}`}
      description={
        <>
          From <b>{found.file_name}</b>. {postChangeText(changed)} Torvane reads the post and never runs it, and every file still
          goes through the safety check.
        </>
      }
      onClose={() => answer(false)}
      footer={
        <>
          <Button onClick={() => answer(false)}>Cancel</Button>
          <Button variant="primary" autoFocus onClick={() => answer(true)}>
            Use These Settings
          </Button>
        </>
      }
    >
      {found.problems.length > 0 && (
        <div className={cx('callout', 'callout--warn')}>
          Fill these in before you save the machine:
          <ul>
            {found.problems.map((p, i) => (
              <li key={i}>{p}</li>
            ))}
          </ul>
        </div>
      )}
      <table className={cx('post-table')}>
        <thead>
          <tr>
            <th scope="col">Setting</th>
            <th scope="col">Now</th>
            <th scope="col">From the File</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={row.label} className={cx(row.changed && 'post-table__changed')}>
              <th scope="row">{row.label}</th>
              <td className={cx('mono')}>{row.now}</td>
              <td className={cx('mono')}>{row.changed ? <b>{row.found}</b> : row.found}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {found.notes.length > 0 && (
        <ul className={cx('post-notes')}>
          {found.notes.map((n, i) => (
            <li key={i}>{n}</li>
          ))}
        </ul>
      )}
    </Modal>
  );
}
