// The sheet summary of the right column: how much of the shown sheet the
// placed parts use, and the layout findings as links that take the view to
// each one.
import { Crosshair, TriangleAlert } from 'lucide-react';
import type { LayoutConflict } from '../../app/forms';
import { machineUnits } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { ProgressBar, iconStroke } from '../../controls/buttons';
import { conflictSentence, useConflictsStore } from '../../canvas/conflicts_store';
import { formatPercent } from '../../lib/units';
import { sheetCount, type PageJobDoc } from '../../job/job_doc';
import { useJobStore } from '../../job/job_store';
import { useViewStore } from '../../job/view_store';
import { goToSheet } from '../../job/job_actions';
import { cx } from '../../styles/classes';
import { Panel } from './frames';
import { PartsPanel } from './parts_panel';

/** The findings that stop a sheet being cut; the others are warnings. */
export const errorKinds: ReadonlySet<LayoutConflict['kind']> = new Set(['Overlap', 'OffSheet']);

/** Takes the view to a finding: its sheet first when it lies on another, then its point, then its copies. */
export function showConflict(c: LayoutConflict, doc: PageJobDoc, current: number): void {
  const first = doc.instances.find((i) => i.id === c.instance_id);
  if (first?.placed && first.placed.sheet !== current) goToSheet(first.placed.sheet);
  const view = useViewStore.getState();
  view.focus(c.at);
  view.select(c.other_id ? [c.instance_id, c.other_id] : [c.instance_id]);
}

export function SheetPanel() {
  const doc = useJobStore((s) => s.doc);
  const parts = useJobStore((s) => s.parts);
  const viewSheet = useViewStore((s) => s.sheet);
  const conflicts = useConflictsStore((s) => s.conflicts);
  const units = useAppStore((s) => machineUnits(s.machine));

  const n = sheetCount(doc);
  const current = Math.min(viewSheet, n);
  const title = n === 1 ? 'Sheet' : `Sheet ${Math.min(current, n - 1) + 1} of ${n}`;
  let used = 0;
  for (const i of doc.instances) if (i.placed?.sheet === current) used += parts[i.part_id]?.area_mm2 ?? 0;
  const sheetArea = doc.sheet ? doc.sheet.w_mm * doc.sheet.l_mm : 0;
  const fraction = sheetArea > 0 ? used / sheetArea : 0;
  const placed = doc.instances.filter((i) => i.placed).length;

  const copyById = new Map(doc.instances.map((i) => [i.id, i]));
  const nameOf = (id: string) => {
    const copy = copyById.get(id);
    return (copy && parts[copy.part_id]?.name) ?? null;
  };
  const sheetOf = (id: string) => copyById.get(id)?.placed?.sheet ?? null;

  return (
    <Panel title={title}>
      <div>
        <span className={cx('util__value', 'num')}>{formatPercent(fraction)}</span> <span className={cx('util__label')}>used</span>
      </div>
      <div className={cx('util__meta')}>
        {placed} of {doc.instances.length} on {n > 1 ? 'the sheets' : 'the sheet'}
      </div>
      <div className={cx('util__bar')}>
        <ProgressBar value={Math.min(1, fraction)} label="Sheet used" />
      </div>
      {conflicts.length > 0 ? (
        <ul className={cx('issues')} aria-label="Layout problems">
          {conflicts.map((c, k) => {
            const onSheet = sheetOf(c.instance_id);
            const prefix = n > 1 && onSheet !== null ? `Sheet ${onSheet + 1}: ` : '';
            return (
              <li key={`${c.instance_id}-${c.other_id ?? ''}-${c.kind}-${k}`}>
                <button
                  type="button"
                  className={cx('issue', 'issue--link', errorKinds.has(c.kind) ? 'issue--error' : 'issue--warn')}
                  onClick={() => showConflict(c, useJobStore.getState().doc, current)}
                >
                  <TriangleAlert className={cx('issue__icon')} size={14} strokeWidth={iconStroke} aria-hidden />
                  <span className={cx('issue__text')}>
                    {prefix}
                    {conflictSentence(c, nameOf, units)}
                  </span>
                  <Crosshair className={cx('issue__go')} size={14} strokeWidth={iconStroke} aria-hidden />
                </button>
              </li>
            );
          })}
        </ul>
      ) : (
        placed > 0 && <p className={cx('issues__none', 'ok-text')}>No collisions. Parts keep their spacing.</p>
      )}
    </Panel>
  );
}

/** The right column on Prepare: the parts, then the sheet. */
export function PreparePanels() {
  return (
    <>
      <PartsPanel />
      <SheetPanel />
    </>
  );
}
