// The settings screen over a machine of each process, for the walk of the
// settings rows: window.settingsWalk.walk(process) puts a machine of that
// process in use, with every section that holds settings switched on (plate
// marker, bevel head, program heights), and goes to each of its rows in turn
// with the search's own navigation; it answers the rows that found nothing.
// The tabs in `standInTabs` show a stand-in page that draws each row's label
// in its group; a tab whose real page has landed leaves the list, and its
// page module is loaded here, so the walk then checks the real page.
// ?locked=1 shows the screen with admin mode off; ?form=<process> shows
// the post settings form of that process alone, as the machine page will
// place it, with its bevel head section.
import { StrictMode, useId, useState } from 'react';
import { createRoot } from 'react-dom/client';
import type { MachineProfile, Process } from '../../app/forms.ts';
import { machineProcess } from '../../app/forms.ts';
import { useAppStore, type SettingsTab } from '../../app/app_store.ts';
import { bootstrap, machine } from '../../app/tests/boot_fixtures.ts';
import { TooltipProvider } from '../../controls/buttons.tsx';
import { Field } from '../../controls/field.tsx';
import { DialogHost } from '../../dialogs/dialog_host.tsx';
import { goToSetting } from '../../job/admin_actions.ts';
import { settingsPages } from '../../settings/pages.ts';
import { services } from '../../app/services.ts';
import { CostsPage } from '../../settings/costs_page.tsx';
import { GeneralPage } from '../../settings/general_page.tsx';
import { SecurityPage } from '../../settings/security_page.tsx';
import { settingRows, type SettingRow } from '../../settings/setting_rows.ts';
import { SettingsScreen } from '../../settings/settings_screen.tsx';
import { cx } from '../../styles/classes.ts';
import { PostSettingsForm } from '../../settings/post_form/post_settings_form.tsx';
import { BevelHeadSection } from '../../settings/post_form/bevel_head_section.tsx';
import { applyPostPatch, type PostPatch } from '../../settings/post_form/post_patch.ts';
import { PresetsPage } from '../../settings/presets_page.tsx';
import { walkPreset } from './walk_presets.ts';

const standInTabs: readonly SettingsTab[] = [];
settingsPages.presets = PresetsPage;

// The costs page asks for the rates as it opens.
services.api = {
  ...services.api,
  getCosts: async () => ({
    rates: {
      schema: 1,
      currency: 'USD',
      machine_per_hour: 120,
      setup_fee: 25,
      markup_percent: 15,
      materials: [{ material: 'Mild Steel', price_per_kg: 1.2, density_g_cm3: 7.85 }],
    },
    problem: null,
  }),
};

const rowsOf = (process: Process, tab: SettingsTab) =>
  settingRows.filter((r) => r.tab === tab && (!r.processes || r.processes.includes(process)));

function StandInRow({ row }: { row: SettingRow }) {
  const id = useId();
  return (
    <Field label={row.label} htmlFor={id}>
      <input id={id} className={cx('input')} />
    </Field>
  );
}

/** The rows of the tab in their groups; advanced rows only with Advanced on, as the pages show them. */
function standInPage(tab: SettingsTab) {
  return function StandInPage() {
    const process = useAppStore((s) => machineProcess(s.machine));
    const advanced = useAppStore((s) => s.advanced);
    const rows = rowsOf(process, tab).filter((r) => advanced || !r.advanced);
    const groups = [...new Set(rows.map((r) => r.group))];
    return (
      <div className={cx('settings-page')}>
        {groups.map((group) => (
          <section key={group} className={cx('form-group')}>
            <div className={cx('form-group__body')}>
              <h2>{group}</h2>
              {rows
                .filter((r) => r.group === group)
                .map((r) => (
                  <StandInRow key={r.label} row={r} />
                ))}
            </div>
          </section>
        ))}
      </div>
    );
  };
}
for (const tab of standInTabs) settingsPages[tab] = standInPage(tab);
Object.assign(settingsPages, { costs: CostsPage, general: GeneralPage, security: SecurityPage });

/** A machine of the process with every optional section on. */
function walkMachine(process: Process): MachineProfile {
  const m = machine(`walk-${process.toLowerCase()}`, { process, name: `${process} Walk` });
  const cutting = process !== 'Mill';
  const bevel = process === 'Plasma' || process === 'Waterjet';
  m.post = {
    ...m.post,
    heights: bevel ? 'Program' : 'Controller',
    safe_height_mm: 10,
    marker_on: cutting ? 'M08' : '',
    marker_off: cutting ? 'M09' : '',
    ...(bevel ? { bevel: { max_tilt_deg: 45, tilt_speed_deg_s: 30 } } : {}),
  };
  if (cutting) m.offcut_sizes = [{ name: 'Half', w_mm: 600, l_mm: 1200 }];
  if (cutting) m.corner_slowdown = { angle_deg: 45, feed_share: 0.5, distance_mm: 5 };
  return m;
}

const waitFor = async (test: () => boolean) => {
  for (let i = 0; i < 200 && !test(); i++) await new Promise((r) => setTimeout(r, 10));
};

async function walk(process: Process): Promise<string[]> {
  // The machine page comes in a chunk of its own: until it is drawn, its tab shows a placeholder.
  const placeholder = () => useAppStore.getState().settingsTab === 'machine' && document.querySelector('.machine-page') === null;
  for (let i = 0; i < 1500 && placeholder(); i++) await new Promise((r) => setTimeout(r, 10));
  const m = walkMachine(process);
  useAppStore.setState({ machine: m, machines: [{ id: m.id, name: m.name, controller: '', process }], presets: [{ preset: walkPreset(m.id, process) }] });
  const missed: string[] = [];
  for (const row of settingRows.filter((r) => !r.processes || r.processes.includes(process))) {
    // Each row from Advanced off, so that an advanced row turns it on itself.
    useAppStore.getState().setAdvanced(false);
    await goToSetting(row);
    await waitFor(() => document.querySelector('.setting--found') !== null);
    const found = document.querySelector('.setting--found');
    const named = found && [...found.querySelectorAll('label, h1, h2, h3, th, button'), found].some(
      (el) => (el.textContent ?? '').trim().toLowerCase() === row.label.toLowerCase(),
    );
    if (!named) missed.push(`${row.tab}: ${row.label}`);
    found?.classList.remove('setting--found');
  }
  return missed;
}

declare global {
  interface Window {
    settingsWalk: { walk: typeof walk };
  }
}
window.settingsWalk = { walk };

/** The post form of a machine of the process, over its own working copy. */
function PostFormPage({ process }: { process: Process }) {
  const m = walkMachine(process);
  const [post, setPost] = useState(m.post);
  const change = (patch: PostPatch) => setPost((p) => applyPostPatch(p, patch));
  return (
    <main className={cx('settings-page')} aria-label="Post settings">
      <PostSettingsForm
        process={process}
        post={post}
        units={m.display_units}
        onChange={change}
        canReset
        onReset={() => setPost(m.post)}
        onImport={() => {}}
        onExport={() => {}}
      />
      {process !== 'Mill' && process !== 'Laser' && (
        <section className={cx('form-group')}>
          <div className={cx('form-group__body')}>
            <h2>Bevel Head (Beta)</h2>
            <BevelHeadSection post={post} template={null} units={m.display_units} advanced onChange={change} />
          </div>
        </section>
      )}
    </main>
  );
}

const asked = new URLSearchParams(location.search);
const locked = asked.get('locked') === '1';
const formOf = asked.get('form') as Process | null;
const info = bootstrap({ machine: walkMachine('Plasma'), has_pin: locked, admin: !locked });
useAppStore.setState({
  status: 'ready',
  hasPin: info.has_pin,
  admin: info.admin,
  machine: info.machine,
  machines: info.machines,
  screen: 'settings',
});

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <TooltipProvider>
      {formOf ? <PostFormPage process={formOf} /> : <SettingsScreen />}
      <DialogHost />
    </TooltipProvider>
  </StrictMode>,
);
