// The mark-as-cut dialog: records which stock piece a sheet of the open job
// was cut from (or that it came from no stock), so every part on that sheet
// counts as cut. When the job's latest send already holds a record of the
// sheet, the same dialog changes that record instead of adding one.
import { useEffect, useId, useRef, useState } from 'react';
import type { CutRecord, Inventory, StockItem } from '../app/forms';
import { machineUnits } from '../app/forms';
import { errorMessage } from '../app/bridge';
import { useAppStore } from '../app/app_store';
import { useStockStore } from '../app/stock_store';
import { Button } from '../controls/buttons';
import { Select, type SelectOption } from '../controls/choice';
import { Field } from '../controls/field';
import { Modal } from '../controls/modal';
import type { DialogComponentProps } from '../job/dialog_queue';
import { cutJobFields, sheetCount, type PageJobDoc } from '../job/job_doc';
import { useJobStore } from '../job/job_store';
import { toast } from '../job/toast_store';
import { alreadySent, liveItems, placedCounts, sendRecordOfSheet, stockForMaterial, stockItemLabel, suggestedStock } from '../lib/stock_queries';
import { formatWhen } from '../lib/units';
import { cx } from '../styles/classes';

/** The choice that stands for no piece; stock ids are UUIDs, so it never meets one. */
const notFromStock = 'none';

/**
 * The record this sheet already has in the job's latest send. When the job
 * reused its piece and the sheet on screen already shows that send's cuts,
 * the marking is a new cut of the same sheet: no earlier record is its own.
 */
export function recordOfSheet(inventory: Inventory | null, jobId: string, doc: PageJobDoc, sheetIndex: number): CutRecord | null {
  if (!doc.sheet || alreadySent(inventory, jobId, doc.sheet, doc.stock)) return null;
  return sendRecordOfSheet(inventory, jobId, sheetIndex);
}

/** The piece chosen at first for a sheet: that of its record (which may be none), else the one proposed. */
export function defaultPiece(inventory: Inventory | null, jobId: string, doc: PageJobDoc, sheetIndex: number): string | null {
  const record = recordOfSheet(inventory, jobId, doc, sheetIndex);
  if (record) return record.stock;
  if (!doc.preset || !doc.sheet) return null;
  return suggestedStock(inventory, doc.preset.material, doc.preset.thickness_mm, doc.sheet, doc.stock, sheetIndex)?.id ?? null;
}

/** The pieces offered: the matching ones, after the record's own piece when it no longer matches. */
export function offeredPieces(inventory: Inventory | null, doc: PageJobDoc, record: CutRecord | null): StockItem[] {
  if (!doc.preset) return [];
  const live = liveItems(inventory);
  const matching = stockForMaterial(live, doc.preset.material, doc.preset.thickness_mm);
  const own = record?.stock ? live.find((i) => i.id === record.stock) : undefined;
  return own && !matching.includes(own) ? [own, ...matching] : matching;
}

export function MarkCutDialog({ request, answer }: DialogComponentProps<'mark-cut'>) {
  const units = useAppStore((s) => machineUnits(s.machine));
  const jobId = useJobStore((s) => s.id);
  const doc = useJobStore((s) => s.doc);
  const parts = useJobStore((s) => s.parts);
  const inventory = useStockStore((s) => s.inventory);
  const [sheetIndex, setSheetIndex] = useState(request.props.sheet);
  const [piece, setPiece] = useState<string | null>(() => defaultPiece(inventory, jobId, doc, request.props.sheet));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const id = useId();
  const ready = doc.preset !== null && doc.sheet !== null;
  // Without a preset and a sheet there is nothing to mark; the queue must not wait on a dialog never shown.
  // Answered once only: every answer takes the first request off the queue.
  const given = useRef(false);
  useEffect(() => {
    if (ready || given.current) return;
    given.current = true;
    answer();
  }, [ready, answer]);
  if (!ready) return null;

  const count = sheetCount(doc);
  const record = recordOfSheet(inventory, jobId, doc, sheetIndex);
  const pieces = offeredPieces(inventory, doc, record);
  const counts = placedCounts(doc.partIds, doc.instances, parts, sheetIndex);
  // Looked up among every item, so a record's piece that has left the list still reads by its label.
  const chosen = piece === null ? null : (inventory?.items.find((i) => i.id === piece) ?? null);

  const sheetOptions: SelectOption[] = Array.from({ length: count }, (_, k) => ({ value: String(k), label: `Sheet ${k + 1} of ${count}` }));
  const pieceOptions: SelectOption[] = [
    ...pieces.map((p) => ({ value: p.id, label: stockItemLabel(p, units), hint: p.location || undefined })),
    { value: notFromStock, label: 'Not From Stock' },
  ];

  const chooseSheet = (value: string) => {
    const next = Number(value);
    setSheetIndex(next);
    setPiece(defaultPiece(inventory, jobId, doc, next));
  };

  const save = async () => {
    const fields = cutJobFields(jobId, doc);
    if (!fields) return;
    setBusy(true);
    setError(null);
    try {
      await useStockStore.getState().markCut(fields, sheetIndex, piece, record?.id ?? null);
      toast.success(
        record ? 'Cut Changed' : 'Marked as Cut',
        chosen ? `Cut from ${chosen.label}, kept with the cuts in it.` : 'In the cut history, not from stock.',
      );
      answer();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open
      onClose={() => answer()}
      closable={!busy}
      size="md"
      title={record ? 'Change Cut' : 'Mark as Cut'}
      description={
        record
          ? `This sheet was recorded as cut (${formatWhen(record.created, new Date(), true)}). Saving changes that record.`
          : 'Record which piece this sheet was cut from. Every part on the sheet counts as cut.'
      }
      footer={
        <>
          <Button disabled={busy} onClick={() => answer()}>
            Cancel
          </Button>
          <Button variant="primary" busy={busy} onClick={() => void save()}>
            {record ? 'Save' : 'Mark as Cut'}
          </Button>
        </>
      }
    >
      <div className={cx('form-row')}>
        {count > 1 && (
          <Field label="Sheet" htmlFor={`${id}-sheet`}>
            <Select id={`${id}-sheet`} ariaLabel="Sheet" value={String(sheetIndex)} options={sheetOptions} onChange={chooseSheet} disabled={busy} />
          </Field>
        )}
        <Field label="Cut From" htmlFor={`${id}-piece`}>
          <Select
            id={`${id}-piece`}
            ariaLabel="Cut from"
            value={piece ?? notFromStock}
            options={pieceOptions}
            onChange={(value) => setPiece(value === notFromStock ? null : value)}
            disabled={busy}
          />
        </Field>
      </div>
      <h3 className={cx('form-subhead')}>Parts on This Sheet</h3>
      <ul className={cx('cut-list')}>
        {counts.map((c, k) => (
          <li key={k}>
            <span className={cx('cut-list__name')}>{c.name}</span> <span className={cx('muted')}>{`× ${c.count}`}</span>
          </li>
        ))}
      </ul>
      {error !== null && (
        <div className={cx('callout', 'callout--error')} role="alert">
          {error}
        </div>
      )}
    </Modal>
  );
}
