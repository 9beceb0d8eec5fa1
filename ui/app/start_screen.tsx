// The screen with no job open: the machine in use, the two ways into a job,
// work that was not saved, recent jobs, and the links to stock, settings,
// the account and the legal pages.
import { FileText, FileX, FolderOpen, History, Plus, X } from 'lucide-react';
import { Badge, Button, IconButton, Tooltip, iconStroke } from '../controls/buttons';
import { cx } from '../styles/classes';
import { fileNameOf, folderOf, formatSize, formatWhen } from '../lib/units';
import { modifierLabel } from '../lib/shortcut_text';
import { machineUnits, type AutosaveEntry, type RecentEntry } from './forms';
import { useAppStore } from './app_store';
import { screens } from './screens';
import { services } from './services';

export function machineProblemText(problem: string): string {
  return `${problem} An admin can set the machine up again in Settings.`;
}

function RecoveryCard({ entries }: { entries: AutosaveEntry[] }) {
  return (
    <section className={cx('start-card', 'start-card--warn')} aria-labelledby="recover-title">
      <h2 id="recover-title">
        <History size={16} strokeWidth={iconStroke} aria-hidden /> Unsaved Work
      </h2>
      <p className={cx('muted')}>Torvane closed before these jobs were saved. Recover one to keep working on it.</p>
      <ul className={cx('recover-list')}>
        {entries.map((e) => (
          <li key={e.id} className={cx('recover-row')}>
            <span className={cx('recover-row__name')}>{e.name}</span>
            <span className={cx('muted')}>{formatWhen(e.modified)}</span>
            <Button variant="ghost" size="sm" onClick={() => void screens.discardRecovery(e.id)}>
              Discard
            </Button>
            <Button variant="primary" size="sm" onClick={() => void screens.recoverJobFlow(e.id)}>
              Recover
            </Button>
          </li>
        ))}
      </ul>
    </section>
  );
}

async function forget(path: string) {
  try {
    useAppStore.getState().setRecent(await services.api.forgetRecent(path));
  } catch {
    // The list stays as it was.
  }
}

/** The open button's tip: the full path, or that the file has gone. */
export function recentTip(entry: RecentEntry): string {
  return entry.exists ? entry.path : `${entry.path} isn't there anymore`;
}

/** The name a row shows: the job's, with its file's name where another row shows the same job name from another file. */
export function recentName(entry: RecentEntry, entries: readonly RecentEntry[]): string {
  const file = fileNameOf(entry.path);
  const twin = entries.some((e) => e.path !== entry.path && e.name === entry.name && fileNameOf(e.path) !== file);
  return twin ? `${entry.name} (${file})` : entry.name;
}

function RecentRow({ entry, name }: { entry: RecentEntry; name: string }) {
  const gone = !entry.exists;
  const Icon = gone ? FileX : FileText;
  return (
    <li className={cx('recent-row')}>
      <Tooltip label={recentTip(entry)}>
        {/* A disabled button takes no pointer events, so the tip sits on a wrapper. */}
        <span className={cx('recent-row__text')} tabIndex={gone ? 0 : undefined} style={{ flex: 1, display: 'flex' }}>
          <button
            type="button"
            className={cx('recent-row__open')}
            disabled={gone}
            onClick={() => void screens.openJobFlow(entry.path)}
          >
            <Icon size={16} strokeWidth={iconStroke} aria-hidden />
            <span className={cx('recent-row__text')}>
              <span className={cx('recent-row__name')}>{name}</span>{' '}
              <span className={cx('recent-row__path')}>{folderOf(entry.path)}</span>
            </span>
            {gone ? (
              <Badge tone="neutral">Not Found</Badge>
            ) : (
              <span className={cx('recent-row__when')}>{formatWhen(entry.opened)}</span>
            )}
          </button>
        </span>
      </Tooltip>
      <IconButton icon={X} label="Remove from List" className={cx('recent-row__forget')} onClick={() => void forget(entry.path)} />
    </li>
  );
}

function RecentJobsCard({ entries }: { entries: RecentEntry[] }) {
  return (
    <section className={cx('start-card')} aria-labelledby="recent-title">
      <h2 id="recent-title">Recent Jobs</h2>
      {entries.length === 0 ? (
        <p className={cx('muted')}>Jobs you save show up here.</p>
      ) : (
        <ul className={cx('recent-list')}>
          {entries.map((e) => (
            <RecentRow key={e.path} entry={e} name={recentName(e, entries)} />
          ))}
        </ul>
      )}
    </section>
  );
}

export function StartScreen() {
  const machine = useAppStore((s) => s.machine);
  const problem = useAppStore((s) => s.machineProblem);
  const recovery = useAppStore((s) => s.recovery);
  const recent = useAppStore((s) => s.recent);
  const version = useAppStore((s) => s.version);
  const AccountButton = screens.accountStore.Button;
  const mod = modifierLabel();
  return (
    <main className={cx('start')}>
      <div className={cx('start__inner')}>
        <header className={cx('start__hero')}>
          <h1>Torvane</h1>
          <p className={cx('muted')}>
            {machine
              ? `${machine.name}, bed ${formatSize(machine.bed_mm.x, machine.bed_mm.y, machineUnits(machine))}`
              : '2D CAM for CNC machines'}
          </p>
        </header>
        {problem && (
          <div className={cx('callout', 'callout--error')} role="alert">
            {machineProblemText(problem)}
          </div>
        )}
        <div className={cx('start__actions')}>
          <Button variant="primary" size="lg" icon={Plus} onClick={() => void screens.newJobFlow()}>
            New Job
          </Button>
          <Button size="lg" icon={FolderOpen} onClick={() => void screens.openJobFlow()}>
            Open Job…
          </Button>
          <span className={cx('muted')}>{`${mod}N new, ${mod}O open`}</span>
        </div>
        {recovery.length > 0 && <RecoveryCard entries={recovery} />}
        <RecentJobsCard entries={recent} />
        <footer className={cx('start__foot')}>
          <div className={cx('start__foot-row')}>
            {AccountButton && <AccountButton />}
            <Button variant="ghost" size="sm" onClick={() => screens.openStockScreen()}>
              Stock
            </Button>
            <Button variant="ghost" size="sm" onClick={() => screens.openSettingsGuarded()}>
              Settings
            </Button>
          </div>
          <div className={cx('start__foot-row')}>
            <Button variant="ghost" size="sm" onClick={() => screens.openLicences()}>
              Open Source Licenses
            </Button>
            <Button variant="ghost" size="sm" onClick={() => screens.openWebsitePage('terms')}>
              Terms of Service
            </Button>
            <Button variant="ghost" size="sm" onClick={() => screens.openWebsitePage('privacy')}>
              Privacy Policy
            </Button>
            <span className={cx('start__version')}>{`Torvane ${version}`}</span>
          </div>
        </footer>
      </div>
    </main>
  );
}
