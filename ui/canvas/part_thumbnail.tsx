// The small outline picture of a part in the part list.
import type { PartInfo } from '../app/forms';
import { cx } from '../styles/classes';
import { thumbnailPath } from './geometry/part_geometry';

export function PartThumbnail({ part, size = 40 }: { part: PartInfo; size?: number }) {
  const { viewBox, d } = thumbnailPath(part);
  return (
    <svg className={cx('thumb')} width={size} height={size} viewBox={viewBox} aria-hidden>
      <path
        className={cx('thumb__shape', !part.placeable && 'thumb__shape--bad')}
        d={d}
        fillRule="evenodd"
        vectorEffect="non-scaling-stroke"
      />
    </svg>
  );
}
