// The product's menu at the top left: the job files, stock and output, the
// settings and account, the appearance, and the help items.
import type { ReactNode } from 'react';
import * as Menu from '@radix-ui/react-dropdown-menu';
import { Check, ChevronDown, ChevronRight } from 'lucide-react';
import { iconStroke, KeyCap } from '../controls/buttons';
import { cx } from '../styles/classes';
import { appearanceLabels, appearanceModes, theme, type AppearanceMode } from '../styles/theme';
import { shortcutText } from '../lib/shortcut_text';
import { useAppStore, type AppState } from '../app/app_store';
import { screens, useAccountGate } from '../app/screens';
import { useJobStore } from '../job/job_store';
import { closeJobFlow, newJobFlow, openJobFlow, saveJobFlow } from '../job/job_files';
import { exportDrawing, markAsCut } from '../job/output_actions';
import { copyDiagnostics } from '../job/update_check';
import { lockAdmin, openAccountScreen, openSettingsGuarded, openStockScreen } from '../job/admin_actions';
import { anyPlaced } from './selection';

/**
 * "Lock Admin Mode" is offered while admin mode is on through the PIN. Only a
 * role the native side confirmed as admin keeps admin mode on without it, and
 * locking changes nothing then; a member's role locks like no role at all.
 */
export function lockOffered(s: Pick<AppState, 'admin' | 'hasPin' | 'accountRole'>): boolean {
  return s.admin && s.hasPin && s.accountRole !== 'admin';
}

interface ItemProps {
  children: ReactNode;
  onSelect: () => void;
  shortcut?: string;
  disabled?: boolean;
}

function Item({ children, onSelect, shortcut, disabled }: ItemProps) {
  return (
    <Menu.Item className={cx('menu__item')} disabled={disabled} onSelect={onSelect}>
      <span className={cx('spacer')}>{children}</span>
      {shortcut && <KeyCap>{shortcut}</KeyCap>}
    </Menu.Item>
  );
}

const Separator = () => <Menu.Separator className={cx('menu__sep')} />;

export function AppearanceMenu() {
  const { useThemeStore } = theme();
  const mode = useThemeStore((s) => s.mode);
  const setMode = useThemeStore((s) => s.setMode);
  return (
    <Menu.Sub>
      <Menu.SubTrigger className={cx('menu__item')}>
        <span className={cx('spacer')}>Appearance</span>
        <ChevronRight className={cx('menu__more')} size={14} strokeWidth={iconStroke} aria-hidden />
      </Menu.SubTrigger>
      <Menu.Portal>
        <Menu.SubContent className={cx('menu', 'menu--sub')} sideOffset={6} alignOffset={-5}>
          <Menu.RadioGroup value={mode} onValueChange={(v) => setMode(v as AppearanceMode)}>
            {appearanceModes.map((m) => (
              <Menu.RadioItem key={m} value={m} className={cx('menu__item')}>
                <span className={cx('menu__gutter')}>
                  <Menu.ItemIndicator>
                    <Check size={14} strokeWidth={iconStroke} aria-hidden />
                  </Menu.ItemIndicator>
                </span>
                {appearanceLabels[m]}
              </Menu.RadioItem>
            ))}
          </Menu.RadioGroup>
        </Menu.SubContent>
      </Menu.Portal>
    </Menu.Sub>
  );
}

export function BrandMenu() {
  const placed = useJobStore((s) => anyPlaced(s.doc));
  const showLock = useAppStore(lockOffered);
  const account = useAccountGate((s) => s.gate) !== 'off';
  const print = screens.printSetupSheet;
  return (
    // Not modal: the page behind stays in the accessibility tree and reachable.
    <Menu.Root modal={false}>
      <Menu.Trigger className={cx('brand')} aria-label="Torvane menu">
        <span className={cx('brand__name')}>Torvane</span>
        <ChevronDown size={14} strokeWidth={iconStroke} aria-hidden />
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className={cx('menu')} sideOffset={6} align="start">
          <Item onSelect={() => void newJobFlow()} shortcut={shortcutText('N')}>
            New Job
          </Item>
          <Item onSelect={() => void openJobFlow()} shortcut={shortcutText('O')}>
            Open Job…
          </Item>
          <Item onSelect={() => void saveJobFlow(false)} shortcut={shortcutText('S')}>
            Save
          </Item>
          <Item onSelect={() => void saveJobFlow(true)} shortcut={shortcutText('S', true)}>
            Save As…
          </Item>
          <Item onSelect={() => void closeJobFlow()}>Close Job</Item>
          <Separator />
          <Item onSelect={openStockScreen}>Stock</Item>
          <Item onSelect={() => void markAsCut()} disabled={!placed}>
            Mark as Cut…
          </Item>
          <Item onSelect={() => print?.()} disabled={!placed || print === null}>
            Print Setup Sheet…
          </Item>
          <Item onSelect={() => void exportDrawing('dxf')} disabled={!placed}>
            Export DXF…
          </Item>
          <Item onSelect={() => void exportDrawing('svg')} disabled={!placed}>
            Export SVG…
          </Item>
          <Separator />
          <Item onSelect={() => void openSettingsGuarded()}>Settings…</Item>
          {account && <Item onSelect={openAccountScreen}>Account…</Item>}
          {showLock && <Item onSelect={() => void lockAdmin()}>Lock Admin Mode</Item>}
          <AppearanceMenu />
          <Separator />
          <Item onSelect={() => void copyDiagnostics()}>Copy Diagnostics</Item>
          <Item onSelect={() => screens.openLicences()}>Open Source Licenses</Item>
          <Item onSelect={() => screens.openWebsitePage('terms')}>Terms of Service</Item>
          <Item onSelect={() => screens.openWebsitePage('privacy')}>Privacy Policy</Item>
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}
