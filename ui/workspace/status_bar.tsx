// The line along the bottom of the workspace: where the pointer is on the
// sheet, the zoom, the units, the tab's problems, the company sync badge, the
// version, and the ways into the settings and the admin lock.
import { AlertTriangle, Lock, LockOpen, Settings } from 'lucide-react';
import type { Issue, LayoutConflict, Point } from '../app/forms';
import { machineUnits } from '../app/forms';
import { useAppStore, type AppState } from '../app/app_store';
import { screens, type SyncBadgeState } from '../app/screens';
import { IconButton, iconStroke, Tooltip } from '../controls/buttons';
import { cx } from '../styles/classes';
import { countNoun, formatLengthNumber, type Units } from '../lib/units';
import { useConflictsStore } from '../canvas/conflicts_store';
import { lockAdmin, openSettingsGuarded, requireAdmin } from '../job/admin_actions';
import { shownSheetResult, useResultStore } from '../job/result_store';
import { useViewStore } from '../job/view_store';

export const adminReason = 'Admin mode lets you change machine and preset settings.';

/** One coordinate as the status bar shows it: display units, no unit, "–" without a position. */
export function cursorText(mm: number | null | undefined, units: Units): string {
  return mm === null || mm === undefined ? '–' : formatLengthNumber(mm, units);
}

function CursorPosition({ units }: { units: Units }) {
  const cursor = useViewStore((s) => s.cursor);
  return (
    <span className={cx('status__item', 'status__cursor', 'num')} role="group" aria-label="Cursor position">
      <span>X {cursorText(cursor?.x, units)}</span>
      <span className={cx('status__sep')} aria-hidden />
      <span>Y {cursorText(cursor?.y, units)}</span>
    </span>
  );
}

const emptyIssues: readonly Issue[] = [];

/** The tab's problems: the shown sheet result's issues on Preview, the layout conflicts on Prepare. */
function useProblems(): readonly (Issue | LayoutConflict)[] {
  const tab = useViewStore((s) => s.tab);
  const sheet = useViewStore((s) => s.sheet);
  const issues = useResultStore((s) => shownSheetResult(s.result, sheet)?.issues ?? emptyIssues);
  const conflicts = useConflictsStore((s) => s.conflicts);
  return tab === 'preview' ? issues : conflicts;
}

function ProblemsButton() {
  const problems = useProblems();
  if (problems.length === 0) return null;
  const at: Point | null = problems[0].at ?? null;
  return (
    <button
      type="button"
      className={cx('status__item', 'status__btn', 'status__issues', 'warn-text')}
      onClick={() => {
        if (at) useViewStore.getState().focus(at);
      }}
    >
      <AlertTriangle size={12} strokeWidth={iconStroke} aria-hidden />
      {countNoun(problems.length, 'Issue')}
    </button>
  );
}

export type SyncLight = 'syncing' | 'error' | 'pending' | 'synced';

export function syncLight(s: SyncBadgeState): SyncLight {
  if (s.phase === 'syncing') return 'syncing';
  if (s.phase === 'error') return 'error';
  return s.pending > 0 ? 'pending' : 'synced';
}

export function syncText(s: SyncBadgeState): string {
  switch (syncLight(s)) {
    case 'syncing':
      return 'Syncing…';
    case 'error':
      return ['Not synced.', s.message, 'Click to try again.'].filter((t) => t).join(' ');
    case 'pending':
      return `${countNoun(s.pending, 'change')} waiting to go out. Click to sync now.`;
    case 'synced':
      return 'Synced. Click to sync now.';
  }
}

export function SyncBadge() {
  const account = screens.accountStore;
  const state = account.useSyncBadge();
  if (!state) return null;
  const text = syncText(state);
  return (
    <Tooltip label={text} side="top">
      <button type="button" className={cx('icon-btn', 'status__btn')} aria-label={text} onClick={() => void account.syncNow()}>
        <span className={cx('status__light')} data-state={syncLight(state)} aria-hidden />
      </button>
    </Tooltip>
  );
}

/**
 * The lock is offered wherever a PIN guards admin mode. Only a company admin
 * role the native side confirmed lifts the PIN; a member's role, or a role
 * not confirmed, leaves the PIN in force, so the lock stays.
 */
export function adminLockShown(s: Pick<AppState, 'hasPin' | 'accountRole'>): boolean {
  return s.hasPin && s.accountRole !== 'admin';
}

function AdminLock() {
  const shown = useAppStore(adminLockShown);
  const admin = useAppStore((s) => s.admin);
  if (!shown) return null;
  return admin ? (
    <IconButton icon={LockOpen} label="Admin mode is on. Click to lock." tipSide="top" active aria-pressed onClick={() => void lockAdmin()} />
  ) : (
    <IconButton icon={Lock} label="Unlock Admin Mode" tipSide="top" onClick={() => void requireAdmin(adminReason)} />
  );
}

export function StatusBar() {
  const units = useAppStore((s) => machineUnits(s.machine));
  const zoom = useViewStore((s) => s.zoomPercent);
  const version = useAppStore((s) => s.version);
  return (
    <footer className={cx('statusbar')} aria-label="Status">
      <div className={cx('status')}>
        <CursorPosition units={units} />
        <span className={cx('status__sep')} aria-hidden />
        <span className={cx('status__item', 'num')}>{zoom}%</span>
        <span className={cx('status__sep')} aria-hidden />
        <span className={cx('status__item')}>{units === 'in' ? 'Inches' : 'Millimeters'}</span>
        <ProblemsButton />
        <span className={cx('spacer')} />
        <SyncBadge />
        <span className={cx('status__item', 'status__version')}>Torvane {version}</span>
        <IconButton icon={Settings} label="Settings" tipSide="top" onClick={() => void openSettingsGuarded()} />
        <AdminLock />
      </div>
    </footer>
  );
}
