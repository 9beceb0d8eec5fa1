// The settings screen: a bar with Advanced, Lock and Done, the tabs with the
// settings search on the left, and the open tab's page. The search text lives
// here and goes with the screen; the open tab and the Advanced switch live in
// the app store.
import { useState } from 'react';
import { Coins, Cpu, KeyRound, Layers, Lock, Search, SlidersHorizontal, type LucideIcon } from 'lucide-react';
import { useAppStore, type SettingsTab } from '../app/app_store';
import { Button, iconStroke } from '../controls/buttons';
import { Switch } from '../controls/choice';
import { TextInput } from '../controls/inputs';
import { goToSetting, leaveSettings, lockFromSettings, switchSettingsTab } from '../job/admin_actions';
import { processOf } from '../lib/preset_catalogue';
import { cx } from '../styles/classes';
import { settingsPages } from './pages';
import { queryPieces, searchSettings, settingsTabs, tabLabel, type SettingRow } from './setting_rows';

const tabIcons: Record<SettingsTab, LucideIcon> = {
  machine: Cpu,
  presets: Layers,
  costs: Coins,
  general: SlidersHorizontal,
  security: KeyRound,
};

/** The tabs whose pages have settings shown only with Advanced on. */
const advancedTabs: readonly SettingsTab[] = ['machine', 'presets'];

export const lockedNotice = 'Admin mode is locked. Unlock it to change settings.';

function SettingsBar({ tab }: { tab: SettingsTab }) {
  const hasPin = useAppStore((s) => s.hasPin);
  const advanced = useAppStore((s) => s.advanced);
  const setAdvanced = useAppStore((s) => s.setAdvanced);
  return (
    <header className={cx('settings__bar')}>
      <h1>Settings</h1>
      {hasPin && <span className={cx('settings__who')}>Admin Mode</span>}
      <span className={cx('spacer')} />
      {advancedTabs.includes(tab) && <Switch label="Advanced" checked={advanced} onChange={setAdvanced} />}
      {hasPin && (
        <Button icon={Lock} onClick={() => void lockFromSettings()}>
          Lock
        </Button>
      )}
      <Button variant="primary" onClick={() => void leaveSettings()}>
        Done
      </Button>
    </header>
  );
}

function TabList({ open }: { open: SettingsTab }) {
  return settingsTabs.map((tab) => {
    const Icon = tabIcons[tab.id];
    const active = tab.id === open;
    return (
      <button
        key={tab.id}
        type="button"
        className={cx('settings__tab', active && 'settings__tab--active')}
        aria-current={active ? 'page' : undefined}
        onClick={() => void switchSettingsTab(tab.id)}
      >
        <span className={cx('settings__icon')} style={{ background: tab.colour }} aria-hidden>
          <Icon size={14} strokeWidth={iconStroke} color="#fff" />
        </span>
        {tab.label}
      </button>
    );
  });
}

function Results({ rows, onPick }: { rows: SettingRow[]; onPick: (row: SettingRow) => void }) {
  if (rows.length === 0) return <p className={cx('settings__none', 'muted')}>No settings match.</p>;
  return rows.map((row) => (
    <button key={`${row.tab} ${row.label}`} type="button" className={cx('settings__found')} onClick={() => onPick(row)}>
      {row.label}
      <span className={cx('settings__found-where')}>
        {tabLabel(row.tab)}, {row.group}
      </span>
    </button>
  ));
}

export function SettingsScreen() {
  const tab = useAppStore((s) => s.settingsTab);
  const admin = useAppStore((s) => s.admin);
  const process = useAppStore((s) => processOf(s.machine));
  const [query, setQuery] = useState('');
  const Page = settingsPages[tab];
  const pick = (row: SettingRow) => {
    setQuery('');
    void goToSetting(row);
  };
  return (
    <div className={cx('settings')}>
      <SettingsBar tab={tab} />
      <div className={cx('settings__body')}>
        <nav className={cx('settings__nav')} aria-label="Settings sections">
          <div className={cx('settings__search')}>
            <Search size={14} strokeWidth={iconStroke} aria-hidden />
            <TextInput value={query} onChange={setQuery} ariaLabel="Search settings" placeholder="Search" />
          </div>
          {queryPieces(query).length === 0 ? <TabList open={tab} /> : <Results rows={searchSettings(query, process)} onPick={pick} />}
        </nav>
        <main className={cx('settings__main')}>
          {admin ? (
            <Page />
          ) : (
            <div className={cx('callout', 'callout--warn')} role="status">
              {lockedNotice}
            </div>
          )}
        </main>
      </div>
    </div>
  );
}
