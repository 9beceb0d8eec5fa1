// The page's start: load the page storage and open the event stream (a call's
// progress messages come only on a stream that was open before they were
// sent), apply the stored appearance, then mount the root at once; the
// account's chunks and the service client join it when they are there.
import '../styles/app.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { inApp, openEvents } from '../shell/transport';
import { pageStorage } from '../shell/page_storage';
import { applyStoredAppearance } from '../styles/appearance';
import { Root } from './root';
import { screenLabels, screens, useAccountGate } from './screens';
import { DialogHost } from '../dialogs/dialog_host';
import { ToastsView } from '../dialogs/toasts_view';
import { installJobActions } from '../job/job_actions';
import { installJobFiles } from '../job/job_files';
import { installLayoutChecks } from '../canvas/conflicts_store';
import { startShellLinks } from '../workspace/shell_links';
import { lazyPart } from './lazy_part';
import { cx } from '../styles/classes';
import { installAdminActions } from '../job/admin_actions';
import { registerImportDialogs } from '../dialogs/import_dialogs';
import { registerAiSetupDialog } from '../dialogs/ai_setup/register';
import { registerPartEditorDialog } from '../dialogs/part_editor/register';
import { serviceBuilt, startServiceClient } from '../account/service';
import { registerPrintHost } from '../workspace/print/print_request';
import { registerLicensesDialog } from '../dialogs/licenses_register';
import { registerCalibrationDialogs } from '../dialogs/calibration/register';
import { registerDialog } from '../job/dialog_queue';

// The modules that fill the root's registry.
screens.dialogHost = DialogHost;
screens.toasts = ToastsView;
installJobActions();
// Its new-job flow takes the place of the job actions' plain one, whichever installs first.
installJobFiles();
screens.shellListeners = startShellLinks;
installAdminActions();
screens.subscriptions.push(installLayoutChecks);
// The account store and its sync cycle come in a chunk of their own, fetched
// while the page storage loads; what they add arrives after the first render.
const accountStore = import('../account/account_store');
accountStore.catch(() => {});
// The start screen's account button reads that store: it comes with it.
const accountButton = import('../account/cards/account_button');
accountButton.catch(() => {});
// The screens the start screen does not show come in chunks of their own.
const loading = (label: string) => () => <main className={cx('boot')} aria-label={label} />;
screens.workspace = lazyPart(() => import('../workspace/workspace').then((m) => m.WorkspaceScreen), loading(screenLabels.workspace));
screens.stock = lazyPart(() => import('../stock/stock_screen').then((m) => m.StockScreen), loading(screenLabels.stock));
screens.settings = lazyPart(() => import('../settings/settings_screen').then((m) => m.SettingsScreen), loading(screenLabels.settings));
screens.setup = lazyPart(() => import('../setup/setup_wizard').then((m) => m.SetupWizard), loading(screenLabels.setup));
screens.account = lazyPart(() => import('../account/account_screen').then((m) => m.AccountScreen), loading(screenLabels.account));
registerImportDialogs();
registerAiSetupDialog();
registerPartEditorDialog();
registerPrintHost();
registerCalibrationDialogs();
// The keyboard shortcuts come in a chunk of their own too, and listen once it is there.
screens.shortcuts = () => {
  let remove: (() => void) | null = null;
  let removed = false;
  void import('../workspace/shortcuts').then((m) => {
    if (!removed) remove = m.installKeyboardShortcuts();
  });
  return () => {
    removed = true;
    remove?.();
  };
};
registerLicensesDialog();
// The stock dialogs of the workspace: Mark as Cut, and From Stock in the sheet picker.
registerDialog('mark-cut', lazyPart(() => import('../dialogs/mark_cut_dialog').then((m) => m.MarkCutDialog)));
registerDialog('stock-picker', lazyPart(() => import('../dialogs/stock_picker').then((m) => m.StockPickerDialog)));

/** What the account chunks add once they are there: the registry's entry, the start screen's button, the sync triggers. */
async function addAccount(): Promise<void> {
  // The service client keeps its session in the page storage, so it comes after the load.
  await startServiceClient(pageStorage);
  const [store, button] = await Promise.all([accountStore, accountButton]);
  const known = screens.subscriptions.length;
  store.installAccountStore();
  screens.accountStore.Button = button.AccountButton;
  // The root may have started the subscriptions it found already: the chunk's own start here, once, for the page's life.
  for (const subscribe of screens.subscriptions.splice(known)) subscribe();
}

export async function start(): Promise<void> {
  if (inApp) await Promise.all([pageStorage.load(), openEvents()]);
  applyStoredAppearance();
  // A build with the hosted service holds the screens back until the account has loaded, as the account store
  // would once its chunk is there; without the chunk the page goes on as a build without accounts.
  if (serviceBuilt()) useAccountGate.setState({ gate: 'loading' });
  // Start-up may ask the account to start before its chunk is there: it starts once the chunk is.
  let adding: Promise<boolean> = Promise.resolve(false);
  screens.accountStore = { ...screens.accountStore, start: () => void adding.then((added) => added && screens.accountStore.start()) };
  adding = addAccount().then(
    () => true,
    () => {
      useAccountGate.setState({ gate: 'off' });
      return false;
    },
  );
  const element = document.getElementById('root');
  if (!element) return;
  createRoot(element).render(
    <StrictMode>
      <Root />
    </StrictMode>,
  );
}

void start();
