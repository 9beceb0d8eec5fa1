// The printed picture of one sheet: the plate, what was cut from it before,
// and every copy placed on it with its part's number. The drawing runs in the
// sheet frame (Y up), flipped once for the page; the numbers are set upright.
import type { FlatPoints, Instance, PartInfo } from '../../app/forms';
import { cx } from '../../styles/classes';

/** "x,y x,y ..." of a flat point list; an odd last number is left out. */
export function polygonPoints(flat: readonly number[]): string {
  const pairs: string[] = [];
  for (let i = 0; i + 1 < flat.length; i += 2) pairs.push(`${flat[i]},${flat[i + 1]}`);
  return pairs.join(' ');
}

/** The number's font size: 0.35 of the part's smaller side, never under 0.008 of the sheet's longer side. */
export function labelSize(part: Pick<PartInfo, 'w_mm' | 'h_mm'>, w: number, l: number): number {
  return Math.max(0.35 * Math.min(part.w_mm, part.h_mm), 0.008 * Math.max(w, l));
}

export interface SetupSheetPictureProps {
  w: number;
  l: number;
  /** The shapes already cut from this piece, in the sheet frame. */
  cut: readonly FlatPoints[];
  copies: readonly Instance[];
  parts: Readonly<Record<string, PartInfo>>;
  number: ReadonlyMap<string, number>;
}

export function SetupSheetPicture({ w, l, cut, copies, parts, number }: SetupSheetPictureProps) {
  const pad = 0.01 * Math.max(w, l);
  const placed = copies.filter((c) => c.placed && parts[c.part_id]);
  return (
    <svg
      className={cx('setup-sheet__picture')}
      viewBox={`${-pad} ${-pad} ${w + 2 * pad} ${l + 2 * pad}`}
      role="img"
      aria-label="The sheet and its parts"
    >
      <g transform={`translate(0 ${l}) scale(1 -1)`}>
        <rect className={cx('setup-sheet__plate')} x={0} y={0} width={w} height={l} vectorEffect="non-scaling-stroke" />
        {cut.map((shape, i) => (
          <polygon key={i} className={cx('setup-sheet__earlier')} points={polygonPoints(shape)} />
        ))}
        {placed.map((c) => {
          const p = c.placed!;
          const part = parts[c.part_id];
          const turn = `translate(${p.x_mm} ${p.y_mm}) rotate(${p.rotation_deg})${p.mirrored ? ' scale(-1 1)' : ''}`;
          return (
            <g key={c.id} transform={turn}>
              <polygon className={cx('setup-sheet__part')} points={polygonPoints(part.outline)} vectorEffect="non-scaling-stroke" />
              {part.holes.map((hole, i) => (
                <polygon key={i} className={cx('setup-sheet__hole')} points={polygonPoints(hole)} vectorEffect="non-scaling-stroke" />
              ))}
            </g>
          );
        })}
      </g>
      {placed.map((c) => {
        const p = c.placed!;
        const part = parts[c.part_id];
        return (
          <text
            key={c.id}
            className={cx('setup-sheet__label')}
            x={p.x_mm}
            y={l - p.y_mm}
            fontSize={labelSize(part, w, l)}
            textAnchor="middle"
            dominantBaseline="central"
          >
            {number.get(c.part_id) ?? ''}
          </text>
        );
      })}
    </svg>
  );
}
