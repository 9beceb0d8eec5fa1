// What this computer keeps for itself, in the page storage and not in the
// data folder, so it is never shared with the company.
import { useAppStore } from '../app/app_store';
import { Switch } from '../controls/choice';
import { cx } from '../styles/classes';

export function GeneralPage() {
  const stockWarning = useAppStore((s) => s.stockWarning);
  const setStockWarning = useAppStore((s) => s.setStockWarning);
  return (
    <section className={cx('settings-page')} aria-label="General">
      <header className={cx('settings-page__head')}>
        <div>
          <h1>General</h1>
          <p className={cx('muted')}>What this computer keeps for itself.</p>
        </div>
      </header>
      <section className={cx('form-group')}>
        <div className={cx('form-group__body')}>
          <h2>Stock</h2>
          <p className={cx('muted')}>
            Send to Table and Save G-code warn when a job isn't cut from a piece in stock, since Stock won't record it. This computer only.
          </p>
          <Switch label="Warn When Not Cut From Stock" checked={stockWarning} onChange={setStockWarning} />
        </div>
      </section>
    </section>
  );
}
