// The frames the side panels share: a panel of the right column (a title
// with its count and an action), a section of the job sidebar (the same
// without a count), and one row of a details box.
import { useId, type ReactNode } from 'react';
import { Pencil } from 'lucide-react';
import { iconStroke } from '../../controls/buttons';
import { cx } from '../../styles/classes';

export interface PanelProps {
  title: ReactNode;
  count?: number;
  action?: ReactNode;
  children: ReactNode;
}

export function Panel({ title, count, action, children }: PanelProps) {
  const id = useId();
  return (
    <section className={cx('panel')} aria-labelledby={id}>
      <div className={cx('panel__head')}>
        <h2 id={id}>{title}</h2>
        {count !== undefined && <span className={cx('panel__count', 'num')}>{count}</span>}
        {action && <span className={cx('spacer')} />}
        {action}
      </div>
      {children}
    </section>
  );
}

export interface SideSectionProps {
  title: ReactNode;
  action?: ReactNode;
  children: ReactNode;
}

export function SideSection({ title, action, children }: SideSectionProps) {
  const id = useId();
  return (
    <section className={cx('side-section')} aria-labelledby={id}>
      <div className={cx('side-section__head')}>
        <h2 id={id}>{title}</h2>
        {action && <span className={cx('spacer')} />}
        {action}
      </div>
      {children}
    </section>
  );
}

export function DetailRow({ label, value }: { label: ReactNode; value: ReactNode }) {
  return (
    <div className={cx('detail')}>
      <dt>{label}</dt>
      <dd className={cx('num')}>{value}</dd>
    </div>
  );
}

/** A small text button with a pencil in a section's head. */
export function EditLink({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" className={cx('link-btn')} onClick={onClick}>
      <Pencil size={12} strokeWidth={iconStroke} aria-hidden /> {label}
    </button>
  );
}
