// A section of a settings page: its title as a heading, an optional muted
// intro, then its fields.
import { useId, type ReactNode } from 'react';
import { cx } from '../../styles/classes';

export function FormGroup({ title, intro, children }: { title: string; intro?: ReactNode; children: ReactNode }) {
  const id = useId();
  return (
    <section className={cx('form-group')} aria-labelledby={id}>
      <header>
        <h2 id={id}>{title}</h2>
        {intro != null && intro !== '' && <p className={cx('muted')}>{intro}</p>}
      </header>
      <div className={cx('form-group__body')}>{children}</div>
    </section>
  );
}

/** A field that stands alone, at a narrow width. */
export function Narrow({ children }: { children: ReactNode }) {
  return <div className={cx('form-group__body', 'narrow')}>{children}</div>;
}
