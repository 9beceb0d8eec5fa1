// The page of each settings tab. The settings screen shows the entry of the
// open tab; each page's module puts its component here when it loads, and
// until then the tab shows a labelled placeholder.
import { createElement, type ComponentType } from 'react';
import type { SettingsTab } from '../app/app_store';
import { lazyPart } from '../app/lazy_part';
import { cx } from '../styles/classes';
import { tabLabel } from './setting_rows';

function placeholder(tab: SettingsTab): ComponentType {
  const label = tabLabel(tab);
  const Page = () =>
    createElement(
      'section',
      { className: cx('settings-page'), 'aria-label': label },
      createElement('h1', { className: cx('settings-page__head') }, label),
      createElement('p', { className: cx('muted') }, `The ${label.toLowerCase()} settings come here.`),
    );
  Page.displayName = `${label}Placeholder`;
  return Page;
}

function placeholders(): Record<SettingsTab, ComponentType> {
  return {
    // The machine editor, with the post settings form under Advanced.
    machine: lazyPart(() => import('./machine_page').then((m) => m.MachinePage), placeholder('machine')),
    // The presets list and the preset editor, in a chunk of its own.
    presets: lazyPart(() => import('./presets_page').then((m) => m.PresetsPage)),
    // The cost rates.
    costs: lazyPart(() => import('./costs_page').then((m) => m.CostsPage)),
    // What this computer keeps for itself.
    general: lazyPart(() => import('./general_page').then((m) => m.GeneralPage)),
    // The admin PIN.
    security: lazyPart(() => import('./security_page').then((m) => m.SecurityPage)),
  };
}

/** The one record of the tabs' pages; page modules assign their entries to it. */
export const settingsPages: Record<SettingsTab, ComponentType> = placeholders();

/** Puts every page back to its placeholder (tests). */
export function resetSettingsPages(): void {
  Object.assign(settingsPages, placeholders());
}
