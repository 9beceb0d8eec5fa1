// The stock picker: the pieces in stock that suit the job's preset, and a
// search (find_stock) for the smallest of them that takes every copy, which
// the native side runs on the nester's worker and cancel flag. It answers
// the chosen piece with the sheet it stands for and, when the piece came
// from the search, the placements found on it.
import { useEffect, useRef, useState } from 'react';
import { SearchCheck } from 'lucide-react';
import type { Inventory, StockFit, StockItem, StockVerdict } from '../app/forms';
import { machineUnits } from '../app/forms';
import { errorMessage } from '../app/bridge';
import { services } from '../app/services';
import { useAppStore } from '../app/app_store';
import { useStockStore } from '../app/stock_store';
import { Badge, Button, type Tone } from '../controls/buttons';
import { Modal } from '../controls/modal';
import { useArrangeStore } from '../job/arrange_store';
import type { DialogComponentProps, StockPick } from '../job/dialog_queue';
import { findStockRequest } from '../job/job_doc';
import { useJobStore } from '../job/job_store';
import { copiesCutFromStock, liveItems, materialLabel, reservedElsewhere, reservedText, smallestFirst, stockForMaterial } from '../lib/stock_queries';
import { countNoun, formatPercent, formatSize, type Units } from '../lib/units';
import { cx } from '../styles/classes';

/** The badge of each verdict of a search; an unchecked piece shows none. */
export const fitVerdicts: Record<StockVerdict, { text: string; tone: Tone } | null> = {
  fits: { text: 'Fits', tone: 'ok' },
  too_small: { text: 'Too Small', tone: 'neutral' },
  too_big: { text: 'Bigger Than the Bed', tone: 'warn' },
  no_room: { text: "Didn't Fit", tone: 'neutral' },
  unchecked: null,
};

/** The in-stock pieces the picker lists: of the preset's material and thickness, or every one without a preset. */
export function listedPieces(inventory: Inventory | null, preset: { material: string; thickness_mm: number } | null): StockItem[] {
  const live = liveItems(inventory);
  if (preset) return stockForMaterial(live, preset.material, preset.thickness_mm);
  return smallestFirst(live.filter((i) => i.status === 'in_stock'));
}

const copiesWord = (n: number) => countNoun(n, 'copy', 'copies');

interface FindStockBoxProps {
  result: StockFit | null;
  finding: boolean;
  error: string | null;
  copies: number;
  pieces: readonly StockItem[];
  onFind: () => void;
  onStop: () => void;
  onUse: (item: StockItem, fit: NonNullable<StockFit['found']>) => void;
}

export function FindStockBox({ result, finding, error, copies, pieces, onFind, onStop, onUse }: FindStockBoxProps) {
  if (finding) {
    return (
      <div className={cx('find-box')} role="status">
        <span className={cx('spinner')} aria-hidden />
        <span className={cx('find-box__text')}>Arranging on the pieces in stock, smallest first…</span>
        <Button size="sm" onClick={onStop}>
          Stop
        </Button>
      </div>
    );
  }
  const found = result?.found ?? null;
  const piece = found ? pieces.find((p) => p.id === found.stock) : undefined;
  if (found && piece) {
    return (
      <div className={cx('find-box', 'find-box--ok')} role="status">
        <span className={cx('find-box__text')}>
          {`${piece.label} takes all ${copiesWord(result!.copies)}, ${formatPercent(found.utilization)} used.`}
        </span>
        <Button size="sm" variant="primary" onClick={() => onUse(piece, found)}>
          {`Use ${piece.label} and Arrange`}
        </Button>
      </div>
    );
  }
  let text: string;
  if (error !== null) text = error;
  else if (!result) text = 'Find the smallest piece every copy fits on.';
  else if (result.stopped_early) text = 'Stopped before every piece was tried.';
  else text = `Nothing in stock takes all ${copiesWord(result.copies)} on one piece.`;
  return (
    <div className={cx('find-box')} role="status">
      <span className={cx('find-box__text', error !== null && 'error-text')}>{text}</span>
      <Button size="sm" icon={SearchCheck} disabled={copies === 0} onClick={onFind}>
        {result ? 'Find Again' : 'Find Stock'}
      </Button>
    </div>
  );
}

interface PieceRowProps {
  item: StockItem;
  inventory: Inventory | null;
  jobId: string;
  current: boolean;
  showMaterial: boolean;
  verdict: StockVerdict | undefined;
  units: Units;
  disabled: boolean;
  onUse: () => void;
}

function PieceRow({ item, inventory, jobId, current, showMaterial, verdict, units, disabled, onUse }: PieceRowProps) {
  const badge = verdict ? fitVerdicts[verdict] : null;
  return (
    <tr className={cx(current && 'data-table__current')}>
      <td>
        <span className={cx('stock-label', 'num')}>{item.label}</span> {item.kind === 'remnant' && <Badge tone="accent">Remnant</Badge>}{' '}
        {copiesCutFromStock(inventory, item.id) > 0 && <Badge tone="neutral">Cut Before</Badge>} {current && <Badge tone="accent">In Use</Badge>}
        {item.reserved && reservedElsewhere(item, jobId) && <div className={cx('data-table__note')}>{reservedText(item.reserved)}</div>}
      </td>
      <td className={cx('num')}>
        {formatSize(item.w_mm, item.l_mm, units)}
        {showMaterial && <div className={cx('data-table__note')}>{materialLabel(item, units)}</div>}
      </td>
      <td>{item.location ? item.location : <span className={cx('muted')}>Not set</span>}</td>
      <td>{badge && <Badge tone={badge.tone}>{badge.text}</Badge>}</td>
      <td className={cx('data-table__action')}>
        <Button size="sm" disabled={disabled} onClick={onUse}>
          Use
        </Button>
      </td>
    </tr>
  );
}

export function StockPickerDialog({ answer }: DialogComponentProps<'stock-picker'>) {
  const units = useAppStore((s) => machineUnits(s.machine));
  const jobId = useJobStore((s) => s.id);
  const doc = useJobStore((s) => s.doc);
  const inventory = useStockStore((s) => s.inventory);
  const options = useArrangeStore((s) => s.options);
  const [finding, setFinding] = useState(false);
  const [result, setResult] = useState<StockFit | null>(null);
  const [error, setError] = useState<string | null>(null);
  // Whether a search runs, and whether the dialog has answered: it answers
  // once, and a search still running when it closes is stopped on the native side.
  const running = useRef(false);
  const answered = useRef(false);
  useEffect(
    () => () => {
      if (running.current) void services.api.cancelArrange().catch(() => null);
    },
    [],
  );

  const preset = doc.preset;
  const pieces = listedPieces(inventory, preset);
  const verdicts = new Map((result?.checked ?? []).map((c) => [c.stock, c.verdict]));

  const finish = (pick: StockPick | null) => {
    if (answered.current) return;
    answered.current = true;
    answer(pick);
  };

  const find = async () => {
    const req = findStockRequest(doc, options);
    if (!req || running.current) return;
    running.current = true;
    setFinding(true);
    setError(null);
    try {
      setResult(await services.api.findStock(req));
    } catch (e) {
      setResult(null);
      setError(errorMessage(e));
    } finally {
      running.current = false;
      setFinding(false);
    }
  };

  const stop = () => void services.api.cancelArrange().catch(() => null);

  const use = async (item: StockItem) => {
    setError(null);
    try {
      const { sheet } = await services.api.stockPiece(item.id);
      finish({ item, sheet, placements: null });
    } catch (e) {
      setError(errorMessage(e));
    }
  };

  const openStock = () => {
    finish(null);
    void useStockStore
      .getState()
      .load()
      .then(() => useAppStore.getState().openStock());
  };

  let body;
  if (!inventory) {
    body = null;
  } else if (pieces.length === 0) {
    body = (
      <div className={cx('empty-note')}>
        <p>
          <strong>None in stock</strong>
        </p>
        <p className={cx('muted')}>Add the sheets on your rack on the Stock screen, and they show up here.</p>
        <Button size="sm" onClick={openStock}>
          Open Stock
        </Button>
      </div>
    );
  } else {
    body = (
      <>
        {preset ? (
          <FindStockBox
            result={result}
            finding={finding}
            error={error}
            copies={doc.instances.length}
            pieces={pieces}
            onFind={() => void find()}
            onStop={stop}
            onUse={(item, found) => finish({ item, sheet: found.sheet, placements: found.placements })}
          />
        ) : (
          // Without a preset there is no find box to show a failed "Use" in.
          error !== null && (
            <div className={cx('callout', 'callout--error')} role="alert">
              {error}
            </div>
          )
        )}
        <table className={cx('data-table', 'data-table--wide')}>
          <thead>
            <tr>
              <th>Piece</th>
              <th>Size</th>
              <th>Location</th>
              <th>
                <span className={cx('sr-only')}>Fit</span>
              </th>
              <th>
                <span className={cx('sr-only')}>Action</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {pieces.map((item) => (
              <PieceRow
                key={item.id}
                item={item}
                inventory={inventory}
                jobId={jobId}
                current={doc.stock === item.id}
                showMaterial={!preset}
                verdict={verdicts.get(item.id)}
                units={units}
                disabled={finding}
                onUse={() => void use(item)}
              />
            ))}
          </tbody>
        </table>
        {result?.checked.some((c) => c.verdict === 'no_room') && (
          <p className={cx('muted')}>Didn&apos;t fit means a quick arrange left copies off. A longer Arrange on it might still fit them.</p>
        )}
      </>
    );
  }

  return (
    <Modal
      open
      onClose={() => finish(null)}
      size="lg"
      title="Cut From Stock"
      description={preset ? materialLabel(preset, units) : 'Every material'}
      footer={<Button onClick={() => finish(null)}>Cancel</Button>}
    >
      {body}
    </Modal>
  );
}
