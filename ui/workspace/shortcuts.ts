// The page's keyboard shortcuts: one key handler on the window for the whole
// page. Deciding is a plain function of the key and the page's state that
// answers what to do; the listener only gathers the two and runs the answer.
// It stays out of the way while the user types in a field, works in a menu
// or a drop-down, or answers a dialog.
import { useAppStore, type Screen } from '../app/app_store';
import { screens } from '../app/screens';
import { activeCanvas } from '../canvas/active_canvas';
import { leaveSettings } from '../job/admin_actions';
import { useArrangeStore } from '../job/arrange_store';
import { useDialogQueue } from '../job/dialog_queue';
import { addPartsFromDialog, arrangeJob, displayUnits, generateJob } from '../job/job_actions';
import { saveJobFlow } from '../job/job_files';
import { useJobStore } from '../job/job_store';
import { shownSheetResult, timelineOf, useResultStore } from '../job/result_store';
import { useViewStore, type Tab } from '../job/view_store';
import { isMac } from '../lib/shortcut_text';
import { nudgeStep } from '../lib/units';
import { deleteSelection, duplicateSelection, mirrorSelection, rotateSelection, selectAllOnSheet, toggleSelectionLock } from './selection';

/** What the listener found out about the element the key went to. */
export interface KeyTarget {
  /** A text field, text area, select or content-editable element: the keys are its own. */
  typing: boolean;
  /** Inside a menu. */
  menu: boolean;
  /** Inside a drop-down (combobox or listbox): typed characters pick its options. */
  dropdown: boolean;
  /** Inside a button, a link, or an element in the role of button, option, menu item or list box. */
  pressable: boolean;
}

/** One key press as the handler sees it. */
export interface KeyRecord {
  key: string;
  code: string;
  ctrl: boolean;
  meta: boolean;
  shift: boolean;
  alt: boolean;
  /** An automatic repeat of a held key. */
  repeat: boolean;
  /** Someone handled it already (its default is prevented). */
  handled: boolean;
  target: KeyTarget;
}

/** What of the page's state decides a key. */
export interface KeyPage {
  mac: boolean;
  dialogOpen: boolean;
  screen: Screen;
  tab: Tab;
  /** Copies selected. */
  selection: number;
  /** Copies in the job. */
  copies: number;
  arranging: boolean;
  /** Program time of the sheet shown on Preview, seconds. */
  total: number;
}

export type ArrowKey = 'ArrowLeft' | 'ArrowRight' | 'ArrowUp' | 'ArrowDown';

export type KeyAction =
  | ['newJobFlow']
  | ['openJobFlow']
  | ['leaveSettings']
  | ['saveJobFlow', boolean]
  | ['undo']
  | ['redo']
  | ['addPartsFromDialog']
  | ['generateJob']
  | ['selectAllOnSheet']
  | ['duplicateSelection']
  | ['toggleSelectionLock']
  | ['cancelDragOrDeselect']
  | ['deleteSelection']
  | ['arrangeJob']
  | ['rotateSelection', number]
  | ['mirrorSelection']
  | ['toggle']
  | ['stepCut', number]
  | ['setTime', number]
  | ['fitSheet']
  | ['nudgeSelection', ArrowKey, boolean]
  | ['zoomBy', number];

/** Whether to prevent the key's default, and the actions to run in order. */
export interface KeyOutcome {
  prevent: boolean;
  actions: KeyAction[];
}

const ignored: KeyOutcome = { prevent: false, actions: [] };
const act = (...actions: KeyAction[]): KeyOutcome => ({ prevent: true, actions });
const actKeepingDefault = (...actions: KeyAction[]): KeyOutcome => ({ prevent: false, actions });

const arrowKeys: readonly string[] = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'];
const isArrow = (key: string): key is ArrowKey => arrowKeys.includes(key);

/** +1 for the left bracket, -1 for the right one, 0 for any other key. */
export function bracketTurn(event: Pick<KeyRecord, 'key' | 'code'>): number {
  if (event.code === 'BracketLeft' || event.key === '[' || event.key === '{') return 1;
  if (event.code === 'BracketRight' || event.key === ']' || event.key === '}') return -1;
  return 0;
}

/** The Command key on a Mac, the Control key elsewhere. */
export const hasCommandModifier = (event: Pick<KeyRecord, 'ctrl' | 'meta'>, mac: boolean) => (mac ? event.meta : event.ctrl);

/** Modifier + N and + O leave the screen for a job: settings first ask their own leave guard; an unfinished setup stays. */
function jobFlowKey(flow: 'newJobFlow' | 'openJobFlow', screen: Screen): KeyOutcome {
  if (screen === 'setup') return act();
  if (screen === 'settings') return act(['leaveSettings'], [flow]);
  return act([flow]);
}

function commandKey(key: string, event: KeyRecord, tab: Tab): KeyOutcome {
  switch (key) {
    case 's':
      return act(['saveJobFlow', event.shift]);
    case 'z':
      return act(event.shift ? ['redo'] : ['undo']);
    case 'y':
      return act(['redo']);
    case 'i':
      return act(['addPartsFromDialog']);
    case 'g':
      return act(['generateJob']);
  }
  if (tab !== 'prepare') return ignored;
  switch (key) {
    case 'a':
      return act(['selectAllOnSheet']);
    case 'd':
      return act(['duplicateSelection']);
    case 'l':
      return act(['toggleSelectionLock']);
  }
  return ignored;
}

function plainKey(key: string, event: KeyRecord, page: KeyPage): KeyOutcome {
  const prepare = page.tab === 'prepare';
  const preview = page.tab === 'preview';
  if (key === 'escape') return actKeepingDefault(['cancelDragOrDeselect']);
  if (prepare && (key === 'delete' || key === 'backspace')) return act(['deleteSelection']);
  if (prepare && key === 'a' && !event.shift && !event.alt && page.copies > 0 && !page.arranging) return actKeepingDefault(['arrangeJob']);
  if (prepare && key === 'r') return actKeepingDefault(['rotateSelection', event.shift ? -90 : 90]);
  if (prepare && key === 'h' && event.shift) return actKeepingDefault(['mirrorSelection']);
  const turn = bracketTurn(event);
  if (prepare && turn !== 0) return act(['rotateSelection', turn * (event.shift ? 1 : 15)]);
  if (preview && event.key === ' ' && !event.target.pressable) return act(['toggle']);
  if (preview && (event.key === 'ArrowLeft' || event.key === 'ArrowRight')) return act(['stepCut', event.key === 'ArrowLeft' ? -1 : 1]);
  if (preview && key === 'home') return act(['setTime', 0]);
  if (preview && key === 'end') return act(['setTime', page.total]);
  if (key === 'f') return actKeepingDefault(['fitSheet']);
  if (prepare && isArrow(event.key) && page.selection > 0) return act(['nudgeSelection', event.key, event.shift]);
  if ((key === '=' || key === '+') && !event.alt) return actKeepingDefault(['zoomBy', 1.25]);
  if (key === '-' && !event.alt) return actKeepingDefault(['zoomBy', 0.8]);
  return ignored;
}

/** What a key press does on the page in this state; the first rule that matches decides. */
export function handleWorkspaceKey(event: KeyRecord, page: KeyPage): KeyOutcome {
  const repeatable = isArrow(event.key) || bracketTurn(event) !== 0;
  if (event.handled || (event.repeat && !repeatable) || page.dialogOpen) return ignored;
  const key = event.key.toLowerCase();
  const command = hasCommandModifier(event, page.mac);
  if (command && key === 'n') return jobFlowKey('newJobFlow', page.screen);
  if (command && key === 'o') return jobFlowKey('openJobFlow', page.screen);
  if (page.screen !== 'workspace' || event.target.typing || event.target.menu) return ignored;
  if (command) return commandKey(key, event, page.tab);
  if (event.key.length === 1 && event.target.dropdown) return ignored;
  // A key held with the other command key (Control on a Mac, the system key
  // elsewhere) is not one of the plain keys.
  if (event.ctrl || event.meta) return ignored;
  return plainKey(key, event, page);
}

// ---- The listener ----

const notTyped = new Set(['range', 'checkbox', 'radio', 'button']);

/** A text field (an input of any type but range, checkbox, radio and button), a text area, a select or content-editable. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target instanceof HTMLInputElement) return !notTyped.has(target.type);
  return target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement;
}

const inside = (target: EventTarget | null, selector: string) => target instanceof Element && target.closest(selector) !== null;

export function keyTargetOf(target: EventTarget | null): KeyTarget {
  return {
    typing: isTypingTarget(target),
    menu: inside(target, '[role="menu"], [role="menubar"]'),
    dropdown: inside(target, '[role="combobox"], [role="listbox"]'),
    pressable: inside(target, 'button, a, [role="button"], [role="option"], [role="menuitem"], [role="listbox"]'),
  };
}

export function keyRecordOf(e: KeyboardEvent): KeyRecord {
  return {
    key: e.key,
    code: e.code,
    ctrl: e.ctrlKey,
    meta: e.metaKey,
    shift: e.shiftKey,
    alt: e.altKey,
    repeat: e.repeat,
    handled: e.defaultPrevented,
    target: keyTargetOf(e.target),
  };
}

export function keyPageNow(): KeyPage {
  const view = useViewStore.getState();
  const results = useResultStore.getState();
  return {
    mac: isMac(),
    dialogOpen: useDialogQueue.getState().queue.length > 0,
    screen: useAppStore.getState().screen,
    tab: view.tab,
    selection: view.selection.length,
    copies: useJobStore.getState().doc.instances.length,
    arranging: useArrangeStore.getState().running,
    total: timelineOf(shownSheetResult(results.result, view.sheet)).total,
  };
}

/** Moves the selected placed, unlocked copies one nudge step (a wide one with `big`), as one undo step. */
export function nudgeSelection(arrowKey: ArrowKey, big: boolean): void {
  const step = nudgeStep(displayUnits(), big);
  const [dx, dy] = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, step], ArrowDown: [0, -step] }[arrowKey];
  useJobStore.getState().nudge([...useViewStore.getState().selection], dx, dy);
}

type Runners = { [A in KeyAction as A[0]]: (...args: A extends [string, ...infer R] ? R : never) => unknown };

const runners: Runners = {
  newJobFlow: () => screens.newJobFlow(),
  openJobFlow: () => screens.openJobFlow(),
  // Answers whether the settings were left; the job flow after it runs only then.
  leaveSettings: async () => {
    await leaveSettings();
    return useAppStore.getState().screen !== 'settings';
  },
  saveJobFlow: (saveAs) => saveJobFlow(saveAs),
  undo: () => useJobStore.getState().undo(),
  redo: () => useJobStore.getState().redo(),
  addPartsFromDialog: () => addPartsFromDialog(),
  generateJob: () => generateJob(),
  selectAllOnSheet,
  duplicateSelection,
  toggleSelectionLock,
  cancelDragOrDeselect: () => {
    if (!activeCanvas.get()?.controller.cancelDrag()) useViewStore.getState().clearSelection();
  },
  deleteSelection,
  arrangeJob: () => arrangeJob(),
  rotateSelection,
  mirrorSelection,
  toggle: () => useResultStore.getState().toggle(),
  stepCut: (direction) => useResultStore.getState().stepCut(direction),
  setTime: (seconds) => useResultStore.getState().setTime(seconds),
  fitSheet: () => useViewStore.getState().fitSheet(),
  nudgeSelection,
  zoomBy: (factor) => useViewStore.getState().zoomBy(factor),
};

/** Runs the actions in order; an action that answers false ends the run. */
export async function runKeyActions(actions: readonly KeyAction[]): Promise<void> {
  for (const [name, ...args] of actions) {
    const run = runners[name] as (...a: unknown[]) => unknown;
    if ((await run(...args)) === false) return;
  }
}

function onWindowKey(e: KeyboardEvent): void {
  const outcome = handleWorkspaceKey(keyRecordOf(e), keyPageNow());
  if (outcome.prevent) e.preventDefault();
  if (outcome.actions.length > 0) void runKeyActions(outcome.actions);
}

/** Adds the handler for the window's key presses; answers the function that removes it. */
export function installKeyboardShortcuts(): () => void {
  window.addEventListener('keydown', onWindowKey);
  return () => window.removeEventListener('keydown', onWindowKey);
}
