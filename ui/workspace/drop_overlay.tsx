// Shown over the sheet view while files are dragged over the window. Outside
// the app window nothing can be opened from a drop, so it says so.
import { Upload } from 'lucide-react';
import { iconStroke } from '../controls/buttons';
import { cx } from '../styles/classes';
import { inApp } from '../app/bridge';
import { useViewStore } from '../job/view_store';

export const dropText = 'Drop DXF, SVG or PLT files to add them';
export const browserDropText = 'Browser preview: use Add Parts instead';

export function DropOverlay() {
  const over = useViewStore((s) => s.fileDragOver);
  if (!over) return null;
  return (
    <div className={cx('drop-overlay')}>
      <div className={cx('drop-overlay__card')}>
        <Upload size={20} strokeWidth={iconStroke} aria-hidden /> {inApp ? dropText : browserDropText}
      </div>
    </div>
  );
}
