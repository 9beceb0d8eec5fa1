// Exactly one screen at a time. The workspace stays mounted under settings,
// stock and account while a job is open, so the sheet view keeps its camera;
// without an open job the workspace is no screen, and the start screen shows.
import { useEffect, type ComponentType } from 'react';
import { cx } from '../styles/classes';
import { useAppStore } from './app_store';
import { BootCard } from './boot_card';
import { screenLabels, screens, useAccountGate } from './screens';
import { StartScreen } from './start_screen';
import { useJobStore } from '../job/job_store';

/** A screen whose module is not there yet. */
function Placeholder({ label }: { label: string }) {
  return (
    <main className={cx('boot')} aria-label={label}>
      <p className={cx('muted')}>{label}</p>
    </main>
  );
}

function Slot({ component: C, label }: { component: ComponentType | null; label: string }) {
  return C ? <C /> : <Placeholder label={label} />;
}

const underWorkspace = new Set(['workspace', 'settings', 'stock', 'account']);

export function ScreenSwitch() {
  const status = useAppStore((s) => s.status);
  const screen = useAppStore((s) => s.screen);
  const jobOpen = useJobStore((s) => s.open);
  const gate = useAccountGate((s) => s.gate);
  const noJob = screen === 'workspace' && !jobOpen;
  useEffect(() => {
    if (noJob) useAppStore.getState().go('start');
  }, [noJob]);
  if (status !== 'ready') return <BootCard />;
  if (gate === 'loading') return <div className={cx('boot')} />;
  const PrintArea = screens.printArea;
  return (
    <>
      {jobOpen && underWorkspace.has(screen) && (
        <div className={cx('screen')} hidden={screen !== 'workspace'}>
          <Slot component={screens.workspace} label={screenLabels.workspace} />
        </div>
      )}
      {(screen === 'start' || noJob) && <StartScreen />}
      {screen === 'setup' && <Slot component={screens.setup} label={screenLabels.setup} />}
      {screen === 'settings' && <Slot component={screens.settings} label={screenLabels.settings} />}
      {screen === 'stock' && <Slot component={screens.stock} label={screenLabels.stock} />}
      {screen === 'account' && <Slot component={screens.account} label={screenLabels.account} />}
      {PrintArea && <PrintArea />}
    </>
  );
}
