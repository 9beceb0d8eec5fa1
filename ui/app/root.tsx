// The whole page: runs the start-up sequence once, keeps the hooks other
// modules register while it is mounted, and shows one screen with the dialog
// host and the toasts above it.
import { useEffect } from 'react';
import { LucideProvider } from 'lucide-react';
import { TooltipProvider, iconStroke } from '../controls/buttons';
import { useAppStore } from './app_store';
import { screens } from './screens';
import { ScreenSwitch } from './screen_switch';
import { useStockStore } from './stock_store';
import { useJobStore } from '../job/job_store';
import { useResultStore } from '../job/result_store';
import { useViewStore } from '../job/view_store';

let started: Promise<void> | null = null;

/** Start-up runs once per page, however often the root mounts (strict mode mounts it twice). */
export function runStartUp(): Promise<void> {
  started ??= startUp();
  return started;
}

/** Lets a test run start-up again from the start. */
export function forgetStartUp(): void {
  started = null;
}

async function startUp(): Promise<void> {
  const loading = useAppStore.getState().load();
  void useStockStore.getState().load();
  await loading;
  // Once the first load has settled, whatever it gave; a later "Try again" does not come here.
  const opening = openStartPaths();
  screens.accountStore.start();
  void screens.updateCheck().catch(() => {});
  await opening.catch(() => {});
  await screens.takeHandedOverFiles().catch(() => {});
}

/** The command line's job or drawings, once the start screen shows: at start-up, or when the setup wizard ends. */
function openStartPaths(): Promise<unknown> {
  const s = useAppStore.getState();
  if (s.screen !== 'start') return Promise.resolve();
  if (s.openAtStart) {
    const path = s.openAtStart;
    s.clearStartPaths('open');
    return screens.openJobFlow(path);
  }
  if (s.importAtStart.length === 0) return Promise.resolve();
  const paths = s.importAtStart;
  s.clearStartPaths('import');
  return screens.importDrawings(paths);
}

/** The stores the root keeps in step: selection follows the copies, playback pauses on a tab or screen change. */
function keepStoresInStep(): () => void {
  const offs = [
    useJobStore.subscribe((s, before) => {
      if (s.doc.instances !== before.doc.instances) {
        useViewStore.getState().keepSelection(new Set(s.doc.instances.map((i) => i.id)));
      }
    }),
    useViewStore.subscribe((s, before) => {
      if (s.tab !== before.tab) useResultStore.getState().pause();
    }),
    useAppStore.subscribe((s, before) => {
      if (s.screen !== before.screen) useResultStore.getState().pause();
      if (before.screen === 'setup' && s.screen === 'start') void openStartPaths().catch(() => {});
    }),
  ];
  return () => offs.forEach((off) => off());
}

export function Root() {
  useEffect(() => {
    void runStartUp();
    const removers = [
      screens.autosave(),
      screens.shortcuts(),
      screens.shellListeners(),
      keepStoresInStep(),
      ...screens.subscriptions.map((subscribe) => subscribe()),
    ];
    return () => {
      for (const remove of removers) remove();
    };
  }, []);
  const DialogHost = screens.dialogHost;
  const Toasts = screens.toasts;
  return (
    <LucideProvider strokeWidth={iconStroke}>
      <TooltipProvider>
        <ScreenSwitch />
        {DialogHost && <DialogHost />}
        {Toasts && <Toasts />}
      </TooltipProvider>
    </LucideProvider>
  );
}
