// The drawing of one stock piece with the parts cut from it. Piece
// millimetres, y up; the drawing's y runs down, so y is flipped against the
// piece's length. The wheel zooms about the pointer, a drag pans, a press
// that stays put picks a copy; while a new area is being made a drag draws
// it instead.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { Maximize } from 'lucide-react';
import type { Point, Rect, StockPiece } from '../app/forms';
import { IconButton } from '../controls/buttons';
import { clampToSheet } from '../lib/stock_queries';
import { cx } from '../styles/classes';

/** The part of the drawing in view, in drawing units (mm, y down). */
export interface View {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Pick {
  record: string;
  copy: number;
}

/** A press moves this far, in pixels, before it pans instead of picking. */
export const panSlop = 4;
/** A drawn area must be more than this wide and long, mm. */
export const smallestArea = 1;
const zoomRate = 0.0015;
const widestZoomOut = 40;

export function initialView(w: number, l: number): View {
  const margin = 0.03 * Math.max(w, l);
  return { x: -margin, y: -margin, w: w + 2 * margin, h: l + 2 * margin };
}

/** The view zoomed about a drawing point by e^(rate × delta); its width stays within 1/40 of the first width and the first width. */
export function zoomView(view: View, at: { x: number; y: number }, delta: number, firstWidth: number): View {
  const w = Math.min(firstWidth, Math.max(firstWidth / widestZoomOut, view.w * Math.exp(zoomRate * delta)));
  const k = w / view.w;
  return { x: at.x - (at.x - view.x) * k, y: at.y - (at.y - view.y) * k, w, h: view.h * k };
}

/** Drawing units per pixel of an element showing the view whole (the SVG's "meet"). */
export function unitsPerPixel(view: View, box: { width: number; height: number }): number {
  return Math.max(view.w / Math.max(box.width, 1), view.h / Math.max(box.height, 1));
}

/** The drawing point under a pixel of the element, the view centred in it. */
export function drawingPoint(view: View, box: DOMRect | { left: number; top: number; width: number; height: number }, px: number, py: number) {
  const s = unitsPerPixel(view, box);
  return {
    x: view.x + view.w / 2 + (px - box.left - box.width / 2) * s,
    y: view.y + view.h / 2 + (py - box.top - box.height / 2) * s,
  };
}

/** The band between two piece points, cut to the piece; null unless more than 1 mm both ways. */
export function bandArea(a: Point, b: Point, w: number, l: number): Rect | null {
  const box = { min: { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y) }, max: { x: Math.max(a.x, b.x), y: Math.max(a.y, b.y) } };
  const area = clampToSheet(box, w, l);
  return area.max.x - area.min.x > smallestArea && area.max.y - area.min.y > smallestArea ? area : null;
}

/** The bounding box of a flat point list. */
export function outlineBox(outline: readonly number[]): Rect {
  const xs = outline.filter((_, i) => i % 2 === 0);
  const ys = outline.filter((_, i) => i % 2 === 1);
  return { min: { x: Math.min(...xs), y: Math.min(...ys) }, max: { x: Math.max(...xs), y: Math.max(...ys) } };
}

interface Press {
  pointer: number;
  sx: number;
  sy: number;
  view: View;
  pick: Pick | null;
  panned: boolean;
  /** The band's first corner, piece mm, while drawing. */
  from: Point | null;
}

export interface PieceMapProps {
  piece: StockPiece;
  picked: Pick | null;
  /** The area being made or edited, or the picked marked area. */
  sketch: Rect | null;
  drawing: boolean;
  onPick: (pick: Pick | null) => void;
  onDrawn: (area: Rect) => void;
}

export function PieceMap({ piece, picked, sketch, drawing, onPick, onDrawn }: PieceMapProps) {
  const { w_mm: w, l_mm: l } = piece.sheet;
  const first = initialView(w, l);
  const [view, setView] = useState<View>(first);
  const [band, setBand] = useState<Rect | null>(null);
  const svg = useRef<SVGSVGElement>(null);
  const press = useRef<Press | null>(null);
  const viewNow = useRef(view);
  viewNow.current = view;
  const firstWidth = first.w;

  // A new size of piece starts from the whole piece again.
  useEffect(() => setView(initialView(w, l)), [w, l]);

  // The wheel is taken here, not scrolled on: React's wheel handler cannot stop the page scrolling.
  useEffect(() => {
    const el = svg.current;
    if (!el) return;
    const wheel = (event: WheelEvent) => {
      event.preventDefault();
      const v = viewNow.current;
      const at = drawingPoint(v, el.getBoundingClientRect(), event.clientX, event.clientY);
      setView(zoomView(v, at, event.deltaY, firstWidth));
    };
    el.addEventListener('wheel', wheel, { passive: false });
    return () => el.removeEventListener('wheel', wheel);
  }, [firstWidth]);

  const piecePoint = (event: ReactPointerEvent): Point => {
    const p = drawingPoint(viewNow.current, svg.current!.getBoundingClientRect(), event.clientX, event.clientY);
    return { x: p.x, y: l - p.y };
  };

  const down = (event: ReactPointerEvent<SVGSVGElement>) => {
    if (event.button > 0) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    const target = (event.target as Element).closest('[data-record]');
    const pick = target ? { record: target.getAttribute('data-record')!, copy: Number(target.getAttribute('data-copy')) } : null;
    const from = drawing ? piecePoint(event) : null;
    press.current = { pointer: event.pointerId, sx: event.clientX, sy: event.clientY, view: viewNow.current, pick, panned: false, from };
    if (from) setBand({ min: from, max: from });
  };

  const move = (event: ReactPointerEvent<SVGSVGElement>) => {
    const p = press.current;
    if (!p || p.pointer !== event.pointerId) return;
    if (p.from) {
      const to = piecePoint(event);
      setBand({ min: { x: Math.min(p.from.x, to.x), y: Math.min(p.from.y, to.y) }, max: { x: Math.max(p.from.x, to.x), y: Math.max(p.from.y, to.y) } });
      return;
    }
    const dx = event.clientX - p.sx;
    const dy = event.clientY - p.sy;
    if (!p.panned && Math.hypot(dx, dy) <= panSlop) return;
    p.panned = true;
    const s = unitsPerPixel(p.view, svg.current!.getBoundingClientRect());
    setView({ ...p.view, x: p.view.x - dx * s, y: p.view.y - dy * s });
  };

  const up = (event: ReactPointerEvent<SVGSVGElement>) => {
    const p = press.current;
    if (!p || p.pointer !== event.pointerId) return;
    press.current = null;
    if (p.from) {
      setBand(null);
      const area = bandArea(p.from, piecePoint(event), w, l);
      if (area) onDrawn(area);
      return;
    }
    if (!p.panned) onPick(p.pick);
  };

  const cancel = () => {
    press.current = null;
    setBand(null);
  };

  const rect = (r: Rect, key: string) => (
    <rect key={key} className={cx('piece-map__sketch')} x={r.min.x} y={l - r.max.y} width={r.max.x - r.min.x} height={r.max.y - r.min.y} />
  );

  return (
    <div className={cx('piece-map')}>
      <svg
        ref={svg}
        className={cx('piece-map__svg', drawing && 'piece-map__svg--drawing')}
        role="img"
        aria-label={`${piece.item.label} and the parts cut from it`}
        viewBox={`${view.x} ${view.y} ${view.w} ${view.h}`}
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={up}
        onPointerCancel={cancel}
      >
        <rect className={cx('piece-map__plate')} x={0} y={0} width={w} height={l} />
        {piece.cuts.flatMap((cut) =>
          cut.copies.map((c) => {
            const isPicked = picked?.record === cut.record && picked.copy === c.copy;
            const points = [];
            for (let i = 0; i + 1 < c.outline.length; i += 2) points.push(`${c.outline[i]},${l - c.outline[i + 1]}`);
            return (
              <polygon
                key={`${cut.record}-${c.copy}`}
                className={cx('piece-map__cut', cut.unavailable && 'piece-map__cut--unavailable', isPicked && 'piece-map__cut--picked')}
                points={points.join(' ')}
                data-record={cut.record}
                data-copy={c.copy}
              >
                <title>{cut.unavailable ? c.name : `${c.name}, ${cut.job_name}`}</title>
              </polygon>
            );
          }),
        )}
        {sketch && rect(sketch, 'sketch')}
        {band && rect(band, 'band')}
      </svg>
      <IconButton icon={Maximize} label="Fit Piece" className={cx('piece-map__fit')} onClick={() => setView(initialView(w, l))} />
    </div>
  );
}
