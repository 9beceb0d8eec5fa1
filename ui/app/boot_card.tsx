// What the page shows until start-up has worked: an empty start-up area while
// it runs, the failure card with "Try again" when it failed.
import { Button } from '../controls/buttons';
import { cx } from '../styles/classes';
import { useAppStore } from './app_store';

export function BootCard() {
  const status = useAppStore((s) => s.status);
  const error = useAppStore((s) => s.error);
  const load = useAppStore((s) => s.load);
  if (status !== 'failed') return <div className={cx('boot')} />;
  return (
    <div className={cx('boot')}>
      <section className={cx('boot__card')} role="alert" aria-labelledby="boot-title">
        <h1 id="boot-title">Torvane couldn't start</h1>
        <p>{error}</p>
        <Button variant="primary" onClick={() => void load()}>
          Try again
        </Button>
      </section>
    </div>
  );
}
