// The root component: the page's screens are mounted under it.
import { cx } from '../styles/classes';

export function Root() {
  return (
    <main className={cx('start')}>
      <div className={cx('start__inner')}>
        <h1 className={cx('start__hero')}>Torvane</h1>
      </div>
    </main>
  );
}
