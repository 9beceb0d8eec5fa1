// The workspace: the grid of the top bar, the job sidebar, the stage with the
// sheet view, the right panel and the status bar. The panels of each region
// mount in the region components below; until then each is an empty,
// labelled region.
import { cx } from '../styles/classes';
import { LazySheetView } from '../canvas/lazy_sheet_view';
import { useViewStore } from '../job/view_store';
import { TopBar } from './top_bar';
import { CanvasToolbar } from './canvas_toolbar';
import { PartMenu } from './part_menu';
import { SheetNav } from './sheet_nav';
import { DropOverlay } from './drop_overlay';
import { PreviewPanel } from './preview/preview_panel';
import { PlaybackBar } from './preview/playback_bar';
import { JobSidebar } from './prepare/job_sidebar';
import { PreparePanels } from './prepare/sheet_panel';
import { StatusBar } from './status_bar';

/** The right column: the parts and sheet panels on Prepare, the toolpath panels on Preview. */
function RightPanel() {
  const tab = useViewStore((s) => s.tab);
  return (
    <aside className={cx('rightpanel')} aria-label={tab === 'prepare' ? 'Parts and sheet' : 'Toolpath'}>
      {tab === 'prepare' && <PreparePanels />}
      {tab === 'preview' && <PreviewPanel />}
    </aside>
  );
}

/** The middle column: the sheet view with what floats over it. */
function Stage() {
  const tab = useViewStore((s) => s.tab);
  return (
    <main className={cx('stage')} aria-label="Sheet">
      <div className={cx('stage__canvas')}>
        <LazySheetView />
        <CanvasToolbar />
        <PartMenu />
        <SheetNav />
        <DropOverlay />
      </div>
      {tab === 'preview' && <PlaybackBar />}
    </main>
  );
}

export function WorkspaceScreen() {
  return (
    <div className={cx('workspace')}>
      <TopBar />
      <JobSidebar />
      <Stage />
      <RightPanel />
      <StatusBar />
    </div>
  );
}
