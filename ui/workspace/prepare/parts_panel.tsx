// The parts list of the right column: one row per part of the job, with its
// size and features, how many of its copies are placed, its issues and the
// number of copies. A row re-renders only when its own part or counts change,
// so a long list stays quick while copies come and go.
import { memo } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { CircleAlert, Pencil, Plus, Trash2, TriangleAlert } from 'lucide-react';
import type { Instance, PartInfo } from '../../app/forms';
import { machineUnits } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { IconButton, Tooltip, iconStroke } from '../../controls/buttons';
import { Stepper } from '../../controls/inputs';
import { PartThumbnail } from '../../canvas/part_thumbnail';
import { countNoun, formatSize, type Units } from '../../lib/units';
import { shortcutText } from '../../lib/shortcut_text';
import { useJobStore } from '../../job/job_store';
import { useViewStore } from '../../job/view_store';
import { addPartsFromDialog, openPartEditor } from '../../job/job_actions';
import { cx } from '../../styles/classes';
import { Panel } from './frames';

const featureWords = [
  ['Pocket', 'pocket'],
  ['Drill', 'drill'],
  ['Engrave', 'engraving'],
] as const;

/** "2 pockets, 1 drill": the part's features counted by kind; null without features. */
export function featureSummary(part: Pick<PartInfo, 'features'>): string | null {
  const texts = featureWords.flatMap(([kind, word]) => {
    const n = part.features.filter((f) => f.kind === kind).length;
    return n > 0 ? [countNoun(n, word)] : [];
  });
  return texts.length > 0 ? texts.join(', ') : null;
}

/** The features that still need a depth before they can be milled; a drill goes through and needs none. */
export function featuresWithoutDepth(part: Pick<PartInfo, 'features'>): number {
  return part.features.filter((f) => f.kind !== 'Drill' && f.depth_mm == null).length;
}

function copyCounts(instances: readonly Instance[], partId: string): { copies: number; placed: number } {
  let copies = 0;
  let placed = 0;
  for (const i of instances) {
    if (i.part_id !== partId) continue;
    copies++;
    if (i.placed) placed++;
  }
  return { copies, placed };
}

/** The flag's tip: each distinct sentence once, errors first; a drawing with many open ends says it once, not per end. */
export function issueFlagText(issues: PartInfo['issues']): string {
  const errors = issues.filter((i) => i.severity === 'Error');
  const warnings = issues.filter((i) => i.severity !== 'Error');
  return [...new Set([...errors, ...warnings].map((i) => i.message.trim()))].join(' ');
}

export function PartIssueFlag({ part }: { part: PartInfo }) {
  if (part.issues.length === 0) return null;
  const text = issueFlagText(part.issues);
  const bad = part.issues.some((i) => i.severity === 'Error');
  const Icon = bad ? CircleAlert : TriangleAlert;
  return (
    <Tooltip label={text}>
      <span
        className={cx('part-row__flag', bad ? 'part-row__flag--error' : 'part-row__flag--warn')}
        role="img"
        aria-label={bad ? 'Has errors' : 'Has warnings'}
        tabIndex={0}
      >
        <Icon size={22} strokeWidth={iconStroke} aria-hidden />
      </span>
    </Tooltip>
  );
}

export const PartRow = memo(function PartRow({ part, units }: { part: PartInfo; units: Units }) {
  const { copies, placed } = useJobStore(useShallow((s) => copyCounts(s.doc.instances, part.id)));
  const features = featureSummary(part);
  const needDepth = featuresWithoutDepth(part);
  let meta = formatSize(part.w_mm, part.h_mm, units);
  if (part.hole_count > 0) meta += `, ${countNoun(part.hole_count, 'hole')}`;
  if (features) meta += `, ${features}`;
  const selectCopies = () => {
    const ids = useJobStore
      .getState()
      .doc.instances.filter((i) => i.part_id === part.id)
      .map((i) => i.id);
    useViewStore.getState().select(ids);
  };
  return (
    <li className={cx('part-row', !part.placeable && 'part-row--bad')}>
      <button type="button" className={cx('part-row__main')} title="Select every copy" onClick={selectCopies}>
        <PartThumbnail part={part} size={40} />
        <span className={cx('part-row__text')}>
          <span className={cx('part-row__name')} title={part.name}>
            {part.name}
          </span>
          <span className={cx('part-row__meta')}>{meta}</span>
          {needDepth > 0 && (
            <span className={cx('part-row__meta', 'warn-text')}>
              {countNoun(needDepth, 'feature')} still {needDepth === 1 ? 'needs' : 'need'} a depth
            </span>
          )}
          {part.placeable ? (
            <span className={cx('part-row__placed', placed < copies && 'part-row__placed--short')}>
              {placed} of {copies} placed
            </span>
          ) : (
            <span className={cx('part-row__placed', 'part-row__placed--short')}>Can't be placed</span>
          )}
        </span>
      </button>
      <div className={cx('part-row__side')}>
        <PartIssueFlag part={part} />
        <Stepper
          value={copies}
          min={0}
          max={999}
          label={`copies of ${part.name}`}
          onChange={(n) => useJobStore.getState().setQuantity(part.id, n)}
        />
        <IconButton
          icon={Pencil}
          iconSize={14}
          label={`Edit ${part.name}`}
          className={cx('part-row__remove')}
          onClick={() => void openPartEditor(part.id)}
        />
        <IconButton
          icon={Trash2}
          iconSize={14}
          label={`Remove ${part.name}`}
          className={cx('part-row__remove')}
          onClick={() => useJobStore.getState().removePart(part.id)}
        />
      </div>
    </li>
  );
});

export function PartsPanel() {
  const partIds = useJobStore((s) => s.doc.partIds);
  const parts = useJobStore((s) => s.parts);
  const units = useAppStore((s) => machineUnits(s.machine));
  const list = partIds.flatMap((id) => (parts[id] ? [parts[id]] : []));
  return (
    <Panel
      title="Parts"
      count={list.length}
      action={
        <IconButton icon={Plus} label="Add Parts" shortcut={shortcutText('I')} onClick={() => void addPartsFromDialog()} />
      }
    >
      {list.length === 0 ? (
        <div className={cx('empty-note')}>
          <p>No parts yet.</p>
          <p className={cx('muted')}>Drop DXF, SVG or PLT files on the canvas, or click Add Parts.</p>
        </div>
      ) : (
        <ul className={cx('part-list')}>
          {list.map((p) => (
            <PartRow key={p.id} part={p} units={units} />
          ))}
        </ul>
      )}
    </Panel>
  );
}
