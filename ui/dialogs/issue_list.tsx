// A list of a result's issues, errors first; an issue with a place on the
// sheet is a button that shows that place and selects its copy.
import { CircleAlert, Crosshair, TriangleAlert } from 'lucide-react';
import { Tooltip, iconStroke } from '../controls/buttons';
import { cx } from '../styles/classes';
import type { Issue } from '../app/forms';
import { useViewStore } from '../job/view_store';

/** Errors first, then warnings, each in the given order. */
export function orderIssues(issues: readonly Issue[]): Issue[] {
  return [...issues.filter((i) => i.severity === 'Error'), ...issues.filter((i) => i.severity !== 'Error')];
}

function pick(issue: Issue, onPick?: () => void) {
  const view = useViewStore.getState();
  if (issue.at) view.focus(issue.at);
  if (issue.instance_id) view.select([issue.instance_id]);
  onPick?.();
}

export function IssueList({ issues, onPick }: { issues: readonly Issue[]; onPick?: () => void }) {
  if (issues.length === 0) return <p className={cx('issues__none')}>No issues.</p>;
  return (
    <ul className={cx('issues')}>
      {orderIssues(issues).map((issue, n) => {
        const error = issue.severity === 'Error';
        const Icon = error ? CircleAlert : TriangleAlert;
        const look = cx('issue', error ? 'issue--error' : 'issue--warn', issue.at !== null && 'issue--link');
        const content = (
          <>
            <Icon size={14} strokeWidth={iconStroke} className={cx('issue__icon')} aria-label={error ? 'Error' : 'Warning'} />
            <span className={cx('issue__text')}>{issue.message}</span>
            {issue.at && <Crosshair size={13} strokeWidth={iconStroke} className={cx('issue__go')} aria-hidden />}
          </>
        );
        return (
          <li key={n}>
            {issue.at ? (
              <Tooltip label="Show on the Sheet">
                <button type="button" className={look} onClick={() => pick(issue, onPick)}>
                  {content}
                </button>
              </Tooltip>
            ) : (
              <div className={look}>{content}</div>
            )}
          </li>
        );
      })}
    </ul>
  );
}
