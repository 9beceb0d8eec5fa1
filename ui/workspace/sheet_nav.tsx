// Going between sheets: on Prepare through the job's sheets and one fresh
// sheet after the last that holds parts; on Preview through the result's.
import { ChevronLeft, ChevronRight, Plus } from 'lucide-react';
import { Button, IconButton } from '../controls/buttons';
import { cx } from '../styles/classes';
import { sheetCount } from '../job/job_doc';
import { useJobStore } from '../job/job_store';
import { useViewStore, type Tab } from '../job/view_store';
import { useResultStore } from '../job/result_store';
import { goToSheet } from '../job/job_actions';
import { anyPlaced } from './selection';

export interface SheetNavState {
  /** Hidden (Preview with one sheet or none). */
  hidden: boolean;
  shown: number;
  count: number;
  /** The sheet "New Sheet" goes to, or null when it is not offered. */
  fresh: number | null;
}

export function sheetNavState(tab: Tab, viewSheet: number, jobSheets: number, placed: boolean, resultSheets: number): SheetNavState {
  if (tab === 'preview') {
    const shown = Math.min(viewSheet, Math.max(0, resultSheets - 1));
    const count = Math.max(1, resultSheets);
    return { hidden: count <= 1, shown, count, fresh: null };
  }
  const shown = Math.min(viewSheet, jobSheets);
  return { hidden: false, shown, count: Math.max(jobSheets, shown + 1), fresh: placed && shown < jobSheets ? jobSheets : null };
}

export function SheetNav() {
  const tab = useViewStore((s) => s.tab);
  const viewSheet = useViewStore((s) => s.sheet);
  const jobSheets = useJobStore((s) => sheetCount(s.doc));
  const placed = useJobStore((s) => anyPlaced(s.doc));
  const resultSheets = useResultStore((s) => s.result?.sheets.length ?? 0);
  const nav = sheetNavState(tab, viewSheet, jobSheets, placed, resultSheets);
  if (nav.hidden) return null;
  return (
    <div className={cx('sheet-nav')} role="group" aria-label="Sheets">
      {nav.count > 1 && (
        <>
          <IconButton icon={ChevronLeft} label="Previous Sheet" tipSide="top" disabled={nav.shown === 0} onClick={() => goToSheet(nav.shown - 1)} />
          <span className={cx('sheet-nav__label')}>
            Sheet {nav.shown + 1} of {nav.count}
          </span>
          <IconButton
            icon={ChevronRight}
            label="Next Sheet"
            tipSide="top"
            disabled={nav.shown >= nav.count - 1}
            onClick={() => goToSheet(nav.shown + 1)}
          />
        </>
      )}
      {nav.fresh !== null && (
        <Button size="sm" icon={Plus} onClick={() => goToSheet(nav.fresh!)}>
          New Sheet
        </Button>
      )}
    </div>
  );
}
