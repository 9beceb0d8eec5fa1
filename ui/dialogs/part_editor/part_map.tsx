// The drawing of the part in the part editor: the outline with its items in
// the features view, or its holes and sides in the bevel view, each pickable.
// The part frame has y up; the drawing puts each point at (x, -y).
import type { PointerEvent, MouseEvent } from 'react';
import type { FlatPoints, PartInfo } from '../../app/forms';
import { cx, type ClassName } from '../../styles/classes';
import { currentRole, type Draft, type EditItem, type Role } from './items';
import { draftBevel, shapeInfo, shapeOf, sideKey, type BevelDrafts } from './bevels';

const svgPoints = (points: FlatPoints): string => {
  const out: string[] = [];
  for (let i = 0; i + 1 < points.length; i += 2) out.push(`${points[i]},${-points[i + 1]}`);
  return out.join(' ');
};

const ringPath = (points: FlatPoints): string => {
  const out: string[] = [];
  for (let i = 0; i + 1 < points.length; i += 2) out.push(`${i === 0 ? 'M' : 'L'}${points[i]} ${-points[i + 1]}`);
  return `${out.join(' ')} Z`;
};

const roleClass: Record<Role, ClassName> = {
  cut: 'part-editor__feature--hole',
  mark: 'part-editor__feature--mark',
  none: 'part-editor__feature--open',
  Pocket: 'part-editor__feature--pocket',
  Drill: 'part-editor__feature--drill',
  Engrave: 'part-editor__feature--engrave',
};

/** Whether a click adds to the picking instead of replacing it. */
export const toggles = (event: { shiftKey: boolean; ctrlKey?: boolean; metaKey?: boolean }, list: boolean): boolean =>
  event.shiftKey || (list && (Boolean(event.ctrlKey) || Boolean(event.metaKey)));

interface PartMapProps {
  part: PartInfo;
  view: 'features' | 'bevels';
  items: readonly EditItem[];
  draft: Draft;
  picked: ReadonlySet<string>;
  bevels: BevelDrafts;
  pickedSides: ReadonlySet<string>;
  /** A key picked on the drawing, or null for a press away from every item. */
  onPick: (key: string | null, toggle: boolean) => void;
}

function ItemShape({ item, role, picked, onClick }: { item: EditItem; role: Role; picked: boolean; onClick: (e: MouseEvent) => void }) {
  const className = cx('part-editor__feature', roleClass[role], picked && 'part-editor__feature--picked');
  const title = <title>{item.name}</title>;
  if (item.islands.length > 0) {
    const d = [item.points, ...item.islands].map(ringPath).join(' ');
    return (
      <path className={className} d={d} fillRule="evenodd" data-key={item.key} onClick={onClick}>
        {title}
      </path>
    );
  }
  const Shape = item.closed ? 'polygon' : 'polyline';
  return (
    <Shape className={className} points={svgPoints(item.points)} data-key={item.key} onClick={onClick}>
      {title}
    </Shape>
  );
}

export function PartMap({ part, view, items, draft, picked, bevels, pickedSides, onPick }: PartMapProps) {
  const margin = 0.06 * Math.max(part.w_mm, part.h_mm);
  const viewBox = [-part.w_mm / 2 - margin, -part.h_mm / 2 - margin, part.w_mm + 2 * margin, part.h_mm + 2 * margin].join(' ');
  const pressed = (event: PointerEvent<SVGSVGElement>) => {
    if (!(event.target as Element).closest('[data-key]')) onPick(null, false);
  };
  const click = (key: string) => (event: MouseEvent) => onPick(key, toggles(event, false));
  return (
    <div className={cx('piece-map', 'part-editor__map')}>
      <svg className={cx('part-editor__svg')} viewBox={viewBox} role="img" aria-label={`${part.name} and its features`} onPointerDown={pressed}>
        <polygon className={cx('part-editor__outer')} points={svgPoints(part.outline)} />
        {view === 'features'
          ? items
              .filter((item) => !draft.gone.has(item.key))
              .map((item) => (
                <ItemShape key={item.key} item={item} role={currentRole(item, draft)} picked={picked.has(item.key)} onClick={click(item.key)} />
              ))
          : [
              ...part.holes.map((hole, i) => <polygon key={`hole-${i}`} className={cx('part-editor__hole')} points={svgPoints(hole)} />),
              ...part.sides.map((side) => {
                const key = sideKey(side);
                const bevel = draftBevel(part, bevels, side);
                return (
                  <polyline
                    key={key}
                    className={cx('part-editor__edge', bevel && 'part-editor__edge--beveled', pickedSides.has(key) && 'part-editor__edge--picked')}
                    points={svgPoints(side.points)}
                    data-key={key}
                    onClick={click(key)}
                  >
                    <title>{shapeInfo(shapeOf(bevel)).label}</title>
                  </polyline>
                );
              }),
            ]}
      </svg>
    </div>
  );
}
