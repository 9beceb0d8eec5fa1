// One stock piece with what was cut from it: the map, the cuts, and the areas
// marked unusable. The piece is asked of the native side when the dialog
// opens and after every change; it is not kept in the stock store.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Rect, StockPiece } from '../app/forms';
import { useStockStore } from '../app/stock_store';
import { errorMessage } from '../app/bridge';
import { services } from '../app/services';
import { Badge, Button } from '../controls/buttons';
import { LengthInput } from '../controls/inputs';
import { Modal } from '../controls/modal';
import { clampToSheet, materialLabel, stockItemLabel } from '../lib/stock_queries';
import { countNoun, formatWhen, type Units } from '../lib/units';
import { cx } from '../styles/classes';
import { PieceMap, outlineBox, type Pick } from './piece_map';
import { ErrorNote } from './stock_fields';
import { stockStatusLooks, useDisplayUnits } from './stock_words';

/** The largest side of a new area, mm (a foot). */
export const newAreaSide = 304.8;

export function newArea(w: number, l: number): Rect {
  return { min: { x: 0, y: 0 }, max: { x: Math.min(newAreaSide, w), y: Math.min(newAreaSide, l) } };
}

export interface AreaFieldsProps {
  area: Rect;
  units: Units;
  piece: { w_mm: number; l_mm: number };
  onChange: (area: Rect) => void;
}

export function AreaFields({ area, units, piece, onChange }: AreaFieldsProps) {
  const x = area.min.x;
  const y = area.min.y;
  const w = area.max.x - area.min.x;
  const l = area.max.y - area.min.y;
  const change = (nx: number, ny: number, nw: number, nl: number) =>
    onChange(clampToSheet({ min: { x: nx, y: ny }, max: { x: nx + nw, y: ny + nl } }, piece.w_mm, piece.l_mm));
  return (
    <div className={cx('area-fields')}>
      <label>
        X From Origin
        <LengthInput ariaLabel="X from origin" allowZero mm={x} units={units} onChange={(v) => change(v, y, w, l)} />
      </label>
      <label>
        Y From Origin
        <LengthInput ariaLabel="Y from origin" allowZero mm={y} units={units} onChange={(v) => change(x, v, w, l)} />
      </label>
      <label>
        Width (X)
        <LengthInput ariaLabel="Area width" mm={w} units={units} onChange={(v) => change(x, y, v, l)} />
      </label>
      <label>
        Length (Y)
        <LengthInput ariaLabel="Area length" mm={l} units={units} onChange={(v) => change(x, y, w, v)} />
      </label>
    </div>
  );
}

export interface PieceDialogProps {
  id: string;
  onClose: () => void;
  onEdit: (id: string) => void;
}

export function PieceDialog({ id, onClose, onEdit }: PieceDialogProps) {
  const units = useDisplayUnits();
  const [piece, setPiece] = useState<StockPiece | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [picked, setPicked] = useState<Pick | null>(null);
  const [asking, setAsking] = useState<string | null>(null);
  const [fresh, setFresh] = useState<Rect | null>(null);
  const [edited, setEdited] = useState<Rect | null>(null);
  // An answer that comes after the dialog closed is dropped.
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  const ask = useCallback(async () => {
    try {
      const answer = await services.api.stockPiece(id);
      if (open.current) setPiece(answer);
    } catch (e) {
      if (open.current) setError(errorMessage(e));
    }
  }, [id]);
  useEffect(() => void ask(), [ask]);

  const run = async (change: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await change();
      if (!open.current) return;
      setPicked(null);
      setAsking(null);
      setFresh(null);
      setEdited(null);
      await ask();
    } catch (e) {
      if (open.current) setError(errorMessage(e));
    } finally {
      if (open.current) setBusy(false);
    }
  };
  const store = useStockStore.getState();

  const item = piece?.item;
  const cuts = piece?.cuts ?? [];
  const pickedCut = picked ? cuts.find((c) => c.record === picked.record) : undefined;
  const pickedCopy = pickedCut?.copies.find((c) => c.copy === picked?.copy);
  const markedArea = !fresh && pickedCut?.unavailable && pickedCopy ? edited ?? outlineBox(pickedCopy.outline) : null;
  const looks = item ? stockStatusLooks[item.status] : null;

  const side = () => {
    if (!piece || !item) return <Button disabled>Mark Unavailable</Button>;
    const sheet = piece.sheet;
    return (
      <>
        {fresh ? (
          <section className={cx('piece-view__picked')} aria-label="New Unavailable Area">
            <h3>New Unavailable Area</h3>
            <AreaFields area={fresh} units={units} piece={sheet} onChange={setFresh} />
            <div className={cx('piece-view__actions')}>
              <Button disabled={busy} onClick={() => setFresh(null)}>
                Cancel
              </Button>
              <Button variant="primary" busy={busy} onClick={() => void run(() => store.markUnavailable(item.id, fresh))}>
                Add Area
              </Button>
            </div>
          </section>
        ) : (
          <Button
            disabled={busy}
            onClick={() => {
              setPicked(null);
              setEdited(null);
              setFresh(newArea(sheet.w_mm, sheet.l_mm));
            }}
          >
            Mark Unavailable
          </Button>
        )}
        {markedArea && pickedCut && pickedCopy ? (
          <section className={cx('piece-view__picked')} aria-label="Unavailable Area">
            <h3>Unavailable Area</h3>
            <AreaFields area={markedArea} units={units} piece={sheet} onChange={setEdited} />
            <div className={cx('piece-view__actions')}>
              <Button variant="danger" disabled={busy} onClick={() => void run(() => store.uncut(pickedCut.record, pickedCopy.copy))}>
                Remove
              </Button>
              <Button
                variant="primary"
                busy={busy}
                disabled={!edited}
                onClick={() => edited && void run(() => store.setUnavailable(pickedCut.record, edited))}
              >
                Save
              </Button>
            </div>
          </section>
        ) : (
          !fresh &&
          pickedCut &&
          pickedCopy && (
            <section className={cx('piece-view__picked')} aria-label={pickedCopy.name}>
              <h3>{pickedCopy.name}</h3>
              <p className={cx('muted')}>{`From ${pickedCut.job_name}, ${formatWhen(pickedCut.created, new Date(), true)}.`}</p>
              <div className={cx('piece-view__actions')}>
                <Button variant="danger" disabled={busy} onClick={() => void run(() => store.uncut(pickedCut.record, pickedCopy.copy))}>
                  Wasn't Cut
                </Button>
              </div>
            </section>
          )
        )}
        {!fresh && !pickedCopy && cuts.length === 0 && <p className={cx('muted')}>Nothing has been cut from this piece yet.</p>}
        {cuts.length > 0 && (
          <>
            <h3>Cuts</h3>
            <ul className={cx('piece-cuts')}>
              {[...cuts].reverse().map((cut) => (
                <li key={cut.record} className={cx('piece-cuts__row')}>
                  <span className={cx('piece-cuts__text')}>
                    <span className={cx('piece-cuts__job')}>{cut.job_name}</span>{' '}
                    <span className={cx('muted')}>
                      {cut.unavailable
                        ? formatWhen(cut.created)
                        : `${formatWhen(cut.created)}, ${countNoun(cut.copies.length, 'part')}`}
                    </span>
                  </span>
                  {cut.unavailable ? (
                    <Button variant="ghost" size="sm" disabled={busy} onClick={() => void run(() => store.uncut(cut.record, 0))}>
                      Remove
                    </Button>
                  ) : asking === cut.record ? (
                    <span className={cx('piece-cuts__confirm')}>
                      <Button size="sm" disabled={busy} onClick={() => setAsking(null)}>
                        Keep
                      </Button>
                      <Button variant="danger" size="sm" busy={busy} onClick={() => void run(() => store.takeBack([cut.record]))}>
                        Take Back
                      </Button>
                    </span>
                  ) : (
                    <Button variant="ghost" size="sm" disabled={busy} onClick={() => setAsking(cut.record)}>
                      Take Back…
                    </Button>
                  )}
                </li>
              ))}
            </ul>
          </>
        )}
        {item.status !== 'in_stock' && looks && <Badge tone={looks.tone}>{looks.piece}</Badge>}
      </>
    );
  };

  return (
    <Modal
      open
      onClose={onClose}
      size="xl"
      closable={!busy}
      title={item ? stockItemLabel(item, units) : 'Piece'}
      description={item && looks ? [materialLabel(item, units), item.location || 'No location', looks.piece].join(' · ') : undefined}
      footer={
        <>
          <Button disabled={busy || !item} onClick={() => item && onEdit(item.id)}>
            Edit Details…
          </Button>
          <span className={cx('spacer')} />
          <Button variant="primary" disabled={busy} onClick={onClose}>
            Done
          </Button>
        </>
      }
    >
      <div className={cx('piece-view')}>
        {piece ? (
          <PieceMap
            piece={piece}
            picked={picked}
            sketch={fresh ?? markedArea}
            drawing={fresh !== null}
            onPick={(pick) => {
              setPicked(pick);
              setEdited(null);
              setAsking(null);
            }}
            onDrawn={setFresh}
          />
        ) : (
          <div className={cx('piece-map')} />
        )}
        <div className={cx('piece-view__side')}>
          {side()}
          <ErrorNote error={error} />
        </div>
      </div>
    </Modal>
  );
}
