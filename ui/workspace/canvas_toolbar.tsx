// The tools floating over the sheet view: the layout tools and the selection
// commands on Prepare, the zoom on both tabs.
import { FilePlus, FlipHorizontal2, LayoutGrid, Lock, LockOpen, Redo2, RotateCcw, RotateCw, Scan, Trash2, Undo2, Copy, ZoomIn, ZoomOut } from 'lucide-react';
import { IconButton, Tooltip } from '../controls/buttons';
import { AngleInput } from '../controls/inputs';
import { cx } from '../styles/classes';
import { shortcutText } from '../lib/shortcut_text';
import { commonRotation } from '../job/job_doc';
import { useJobStore } from '../job/job_store';
import { useViewStore } from '../job/view_store';
import { useArrangeStore } from '../job/arrange_store';
import { addPartsFromDialog, arrangeJob } from '../job/job_actions';
import {
  deleteSelection,
  duplicateSelection,
  lockState,
  mirrorSelection,
  rotateSelection,
  setSelectionAngle,
  toggleSelectionLock,
} from './selection';

/** One step of the zoom buttons. */
export const zoomStep = 1.4;

const Sep = () => <span className={cx('toolbar__sep')} aria-hidden />;

function ZoomButtons() {
  const view = useViewStore.getState;
  return (
    <>
      <IconButton icon={ZoomOut} label="Zoom Out" onClick={() => view().zoomBy(1 / zoomStep)} />
      <IconButton icon={ZoomIn} label="Zoom In" onClick={() => view().zoomBy(zoomStep)} />
      <IconButton icon={Scan} label="Zoom to Sheet" shortcut="F" onClick={() => view().fitSheet()} />
    </>
  );
}

function LayoutTools() {
  const doc = useJobStore((s) => s.doc);
  const canUndo = useJobStore((s) => s.past.length > 0);
  const canRedo = useJobStore((s) => s.future.length > 0);
  const selection = useViewStore((s) => s.selection);
  const arranging = useArrangeStore((s) => s.running);
  const lock = lockState(doc, selection);
  const nothing = selection.length === 0;
  const turnOff = nothing || lock === 'unlock';
  const angle = nothing ? null : commonRotation(doc, selection);
  return (
    <>
      <IconButton icon={FilePlus} label="Add Parts" shortcut={shortcutText('I')} onClick={() => void addPartsFromDialog()} />
      <IconButton
        icon={LayoutGrid}
        label="Arrange"
        shortcut="A"
        disabled={doc.instances.length === 0 || arranging}
        onClick={() => void arrangeJob()}
      />
      <Sep />
      <IconButton icon={RotateCcw} label="Rotate 90° Left" shortcut="R" disabled={turnOff} onClick={() => rotateSelection(90)} />
      <IconButton icon={RotateCw} label="Rotate 90° Right" shortcut="Shift+R" disabled={turnOff} onClick={() => rotateSelection(-90)} />
      <IconButton icon={FlipHorizontal2} label="Mirror" shortcut="Shift+H" disabled={turnOff} onClick={mirrorSelection} />
      <Tooltip label="Angle. [ and ] turn 15°, with Shift 1°.">
        <span className={cx('toolbar__angle')}>
          <AngleInput deg={angle} onChange={setSelectionAngle} disabled={turnOff} ariaLabel="Angle of the selected parts" />
        </span>
      </Tooltip>
      <Sep />
      <IconButton
        icon={lock === 'unlock' ? LockOpen : Lock}
        label={lock === 'unlock' ? 'Unlock' : 'Lock in Place'}
        shortcut={shortcutText('L')}
        disabled={lock === 'none'}
        onClick={toggleSelectionLock}
      />
      <IconButton icon={Copy} label="Duplicate" shortcut={shortcutText('D')} disabled={nothing} onClick={duplicateSelection} />
      <IconButton icon={Trash2} label="Delete" shortcut="Del" disabled={nothing} onClick={deleteSelection} />
      <Sep />
      <IconButton icon={Undo2} label="Undo" shortcut={shortcutText('Z')} disabled={!canUndo} onClick={() => useJobStore.getState().undo()} />
      <IconButton icon={Redo2} label="Redo" shortcut={shortcutText('Z', true)} disabled={!canRedo} onClick={() => useJobStore.getState().redo()} />
      <Sep />
    </>
  );
}

export function CanvasToolbar() {
  const tab = useViewStore((s) => s.tab);
  return (
    <div className={cx('toolbar')} role="toolbar" aria-label={tab === 'prepare' ? 'Layout tools' : 'View'}>
      {tab === 'prepare' && <LayoutTools />}
      <ZoomButtons />
    </div>
  );
}
