// The job's name in the middle of the top bar: a button at rest, a text
// input while renaming. Escape keeps the old name; leaving the input renames
// (the job store trims it and names a blank job "Untitled job").
import { useRef, useState, type KeyboardEvent } from 'react';
import { cx } from '../styles/classes';
import { useJobStore } from '../job/job_store';

export const jobNameMax = 80;

export function JobNameField() {
  const name = useJobStore((s) => s.doc.name);
  const dirty = useJobStore((s) => s.dirty);
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState('');
  // Set by Escape: the blur that ends editing then renames nothing.
  const dropped = useRef(false);

  if (!editing) {
    return (
      <button
        type="button"
        className={cx('jobname')}
        title="Rename the job"
        onClick={() => {
          dropped.current = false;
          setDraft(name);
          setEditing(true);
        }}
      >
        <span className={cx('jobname__label')}>Job</span>
        <span className={cx('jobname__name')}>{name}</span>
        {dirty && <span className={cx('jobname__dirty')} role="img" title="Unsaved changes" aria-label="Unsaved changes" />}
      </button>
    );
  }

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    // Keys typed here are the name's, never the workspace's shortcuts.
    e.stopPropagation();
    if (e.key === 'Enter') e.currentTarget.blur();
    if (e.key === 'Escape') {
      dropped.current = true;
      setDraft(name);
      setEditing(false);
    }
  };
  return (
    <input
      className={cx('input', 'jobname__input')}
      type="text"
      aria-label="Job name"
      maxLength={jobNameMax}
      value={draft}
      autoFocus
      spellCheck={false}
      autoComplete="off"
      onFocus={(e) => e.currentTarget.select()}
      onChange={(e) => setDraft(e.currentTarget.value)}
      onKeyDown={onKeyDown}
      onKeyUp={(e) => e.stopPropagation()}
      onBlur={() => {
        if (!dropped.current) useJobStore.getState().rename(draft);
        dropped.current = false;
        setEditing(false);
      }}
    />
  );
}
