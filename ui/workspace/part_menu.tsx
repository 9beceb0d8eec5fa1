// The right-click menu of the selected parts, opened by the canvas controller
// at the pointer: a non-modal menu on a zero-size anchor at that point. A new
// point makes a new menu; closing it, clearing the selection or changing the
// tab clears the view store's `partMenu`.
import { useRef, type KeyboardEvent, type ReactNode } from 'react';
import * as Popover from '@radix-ui/react-popover';
import { KeyCap } from '../controls/buttons';
import { cx } from '../styles/classes';
import { shortcutText } from '../lib/shortcut_text';
import { useJobStore } from '../job/job_store';
import { useViewStore, type PartMenu as PartMenuAt } from '../job/view_store';
import { openPartEditor } from '../job/job_actions';
import {
  deleteSelection,
  duplicateSelection,
  lockState,
  mirrorSelection,
  rotateSelection,
  selectAllCopiesOfSelection,
  singlePartOf,
  toggleSelectionLock,
} from './selection';

const close = () => useViewStore.getState().setPartMenu(null);

interface ItemProps {
  children: ReactNode;
  shortcut?: string;
  disabled?: boolean;
  run: () => void;
}

function Item({ children, shortcut, disabled, run }: ItemProps) {
  return (
    <button
      type="button"
      role="menuitem"
      className={cx('menu__item')}
      disabled={disabled}
      onClick={() => {
        close();
        run();
      }}
    >
      <span className={cx('spacer')}>{children}</span>
      {shortcut && <KeyCap>{shortcut}</KeyCap>}
    </button>
  );
}

const Separator = () => <div role="separator" className={cx('menu__sep')} />;

/** Up and down move between the items, as in any menu. */
function moveFocus(e: KeyboardEvent<HTMLDivElement>) {
  if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
  e.preventDefault();
  const items = [...e.currentTarget.querySelectorAll<HTMLButtonElement>('[role="menuitem"]:not(:disabled)')];
  if (items.length === 0) return;
  const now = items.indexOf(document.activeElement as HTMLButtonElement);
  const step = e.key === 'ArrowDown' ? 1 : -1;
  items[(now + step + items.length) % items.length].focus();
}

function MenuAt({ at }: { at: PartMenuAt }) {
  const doc = useJobStore((s) => s.doc);
  const selection = useViewStore((s) => s.selection);
  const lock = lockState(doc, selection);
  const part = singlePartOf(doc, selection);
  const content = useRef<HTMLDivElement>(null);
  return (
    <Popover.Root open onOpenChange={(open) => !open && close()}>
      <Popover.Anchor className={cx('part-menu__anchor')} style={{ position: 'fixed', left: at.x, top: at.y }} />
      <Popover.Portal>
        <Popover.Content
          ref={content}
          className={cx('menu')}
          role="menu"
          aria-label="Part"
          side="bottom"
          align="start"
          sideOffset={2}
          onKeyDown={moveFocus}
          onOpenAutoFocus={(e) => {
            e.preventDefault();
            content.current?.querySelector<HTMLButtonElement>('[role="menuitem"]:not(:disabled)')?.focus();
          }}
        >
          <Item shortcut="R" disabled={lock === 'unlock'} run={() => rotateSelection(90)}>
            Rotate 90° Left
          </Item>
          <Item shortcut="Shift+R" disabled={lock === 'unlock'} run={() => rotateSelection(-90)}>
            Rotate 90° Right
          </Item>
          <Item shortcut="Shift+H" disabled={lock === 'unlock'} run={mirrorSelection}>
            Mirror
          </Item>
          <Separator />
          <Item shortcut={shortcutText('L')} disabled={lock === 'none'} run={toggleSelectionLock}>
            {lock === 'unlock' ? 'Unlock' : 'Lock in Place'}
          </Item>
          <Item shortcut={shortcutText('D')} run={duplicateSelection}>
            Duplicate
          </Item>
          <Item run={selectAllCopiesOfSelection}>Select All Copies</Item>
          <Item disabled={part === null} run={() => part && void openPartEditor(part)}>
            Edit Part…
          </Item>
          <Separator />
          <Item shortcut="Del" run={deleteSelection}>
            Delete
          </Item>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

export function PartMenu() {
  const at = useViewStore((s) => s.partMenu);
  const tab = useViewStore((s) => s.tab);
  const held = useJobStore((s) => s.doc.instances);
  const selection = useViewStore((s) => s.selection);
  if (!at || tab !== 'prepare') return null;
  const ids = new Set(held.map((i) => i.id));
  if (!selection.some((id) => ids.has(id))) return null;
  // A new point is a new menu.
  return <MenuAt key={`${at.x},${at.y}`} at={at} />;
}
