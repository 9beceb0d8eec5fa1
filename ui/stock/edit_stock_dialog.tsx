// Editing one piece: its status, size, location and notes; or removing a
// piece that was added by mistake, after a second word.
import { useId, useState } from 'react';
import type { StockItem, StockStatus } from '../app/forms';
import { useStockStore } from '../app/stock_store';
import { errorMessage } from '../app/bridge';
import { Button } from '../controls/buttons';
import { SegmentedControl } from '../controls/choice';
import { Field } from '../controls/field';
import { TextInput } from '../controls/inputs';
import { Modal } from '../controls/modal';
import { materialLabel } from '../lib/stock_queries';
import { cx } from '../styles/classes';
import { ErrorNote, SizeFields } from './stock_fields';
import { stockStatusLooks, useDisplayUnits } from './stock_words';

const statuses = (Object.keys(stockStatusLooks) as StockStatus[]).map((s) => ({ value: s, label: stockStatusLooks[s].list }));

export function EditStockDialog({ item, onClose }: { item: StockItem; onClose: () => void }) {
  const units = useDisplayUnits();
  const [draft, setDraft] = useState<StockItem>(item);
  const [removing, setRemoving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const ids = { where: useId(), notes: useId() };
  const edit = (change: Partial<StockItem>) => {
    setDraft((d) => ({ ...d, ...change }));
    setError(null);
  };
  const run = async (change: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await change();
      onClose();
    } catch (e) {
      setError(errorMessage(e));
      setBusy(false);
    }
  };
  const store = useStockStore.getState();
  const footer = removing ? (
    <>
      <span className={cx('modal__foot-note')}>{`Remove ${item.label} from the list?`}</span>
      <Button onClick={() => setRemoving(false)} disabled={busy}>
        Keep
      </Button>
      <Button variant="danger" busy={busy} onClick={() => void run(() => store.remove(item.id))}>
        Remove
      </Button>
    </>
  ) : (
    <>
      <Button variant="ghost" disabled={busy} onClick={() => setRemoving(true)}>
        Remove…
      </Button>
      <span className={cx('spacer')} />
      <Button onClick={onClose} disabled={busy}>
        Cancel
      </Button>
      <Button variant="primary" busy={busy} onClick={() => void run(() => store.update(draft))}>
        Save
      </Button>
    </>
  );
  return (
    <Modal
      open
      onClose={onClose}
      title={`${item.label}, ${item.kind === 'sheet' ? 'Sheet' : 'Remnant'}`}
      description={materialLabel(item, units)}
      size="md"
      closable={!busy}
      footer={footer}
    >
      <Field label="Status">
        <SegmentedControl ariaLabel="Status" value={draft.status} options={statuses} onChange={(s) => edit({ status: s as StockStatus })} />
      </Field>
      <SizeFields w={draft.w_mm} l={draft.l_mm} units={units} onChange={edit} />
      <Field label="Location" htmlFor={ids.where}>
        <TextInput id={ids.where} placeholder="Rack A" value={draft.location ?? ''} onChange={(location) => edit({ location })} />
      </Field>
      <Field label="Notes" htmlFor={ids.notes}>
        <TextInput id={ids.notes} value={draft.notes ?? ''} onChange={(notes) => edit({ notes })} />
      </Field>
      {removing && (
        <div className={cx('callout', 'callout--warn')}>
          Remove is for a piece added by mistake. If it went to scrap, mark it Scrapped instead so the history stays whole.
        </div>
      )}
      <ErrorNote error={error} />
    </Modal>
  );
}
