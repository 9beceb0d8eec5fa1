// The frame of one section of the right panel: its title with an optional
// count in a small badge, an optional action at the right, then its content.
import type { ReactNode } from 'react';
import { Badge } from '../../controls/buttons';
import { cx } from '../../styles/classes';

export interface PanelProps {
  title: string;
  count?: number;
  action?: ReactNode;
  children?: ReactNode;
}

export function Panel({ title, count, action, children }: PanelProps) {
  return (
    <section className={cx('panel')} aria-label={title}>
      <div className={cx('panel__head')}>
        <h2 className={cx('panel__title')}>{title}</h2>
        {count !== undefined && <Badge>{count}</Badge>}
        {action !== undefined && (
          <>
            <span className={cx('spacer')} />
            {action}
          </>
        )}
      </div>
      {children}
    </section>
  );
}
