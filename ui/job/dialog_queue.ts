// One modal dialog at a time: every dialog is a request in the queue that
// answers a promise; the host shows the first request only, and answering it
// removes it so the next one shows. Dialogs drawn by modules of their own
// register their component here; asking a kind nobody draws fails at once.
import type { ComponentType } from 'react';
import { create } from 'zustand';
import type { BevelRow, ImportFill, ImportOutcome, Issue, MachineProfile, PartInfo, Placement, PostConfig, PostFile, Process, ProcessPreset, Scope, Sheet, StockItem, ToolLibrary } from '../app/forms';
import { TorvaneError } from '../app/bridge';
import type { Units } from '../lib/units';

export interface ConfirmOptions {
  title: string;
  message: string;
  confirm: string;
  /** None for a single button. */
  cancel?: string | null;
  danger?: boolean;
}

export interface ImportChoiceAnswer {
  accept: boolean;
  /** The chosen units when the drawing named none; else null. */
  units: Units | null;
  all: boolean;
}

/** What the AI setup dialog may offer for a reply meant for another kind of machine. */
export type AiOffer = { kind: 'add' | 'choose' } | null;

/** The AI setup dialog's answer: closed, another machine wanted first, or what the user chose to use. */
export type AiSetupAnswer =
  | null
  | { choose: Process }
  | { machine: MachineProfile | null; presets: ProcessPreset[]; asNew: boolean };

export interface StockPick {
  item: StockItem;
  sheet: Sheet;
  /** None when the picker laid nothing out. */
  placements: [string, Placement | null][] | null;
}

/** The fields of each kind of request and its answer. */
export interface DialogKinds {
  confirm: { props: ConfirmOptions; answer: boolean };
  'save-changes': { props: { name: string }; answer: 'save' | 'discard' | 'cancel' };
  pin: { props: { reason: string }; answer: boolean };
  'import-choice': {
    props: { choice: Extract<ImportOutcome, { kind: 'needs_choice' }>; units: Units; others: number };
    answer: ImportChoiceAnswer;
  };
  'post-import': { props: { found: PostFile; current: PostConfig }; answer: boolean };
  written: { props: { title: string; file: string; drive: { root: string; label: string } | null }; answer: void };
  'tool-import': {
    props: { library: ToolLibrary; replan: (fill: ImportFill) => Promise<ToolLibrary> };
    answer: ProcessPreset[] | null;
  };
  'ai-setup': { props: { scope: Scope; base: MachineProfile | null; other: AiOffer }; answer: AiSetupAnswer };
  // The kerf dialog answers the text "coupon" when the user wants a coupon job first.
  'kerf-calibration': { props: { preset: ProcessPreset; units: Units }; answer: 'coupon' | { kerf_mm: number } | null };
  'bevel-calibration': { props: { preset: ProcessPreset; units: Units }; answer: { coupon_deg: number } | { row: BevelRow } | null };
  'part-editor': { props: { part: PartInfo; units: Units }; answer: PartInfo | null };
  'stock-picker': { props: Record<string, never>; answer: StockPick | null };
  'send-again': { props: { when: string; pieces: string }; answer: 'replace' | 'add' };
  'mark-cut': { props: { sheet: number }; answer: void };
  update: { props: { version: string; url: string }; answer: void };
  licenses: { props: Record<string, never>; answer: void };
  issues: { props: { title: string; intro: string; issues: Issue[] }; answer: void };
}

export type DialogKind = keyof DialogKinds;

/** A request of one of the kinds K (a union over them): written as an indexed map, so that code generic in K keeps each kind with its own props and answer. */
export type DialogRequest<K extends DialogKind = DialogKind> = {
  [P in K]: { id: number; kind: P; props: DialogKinds[P]['props']; resolve: (answer: DialogKinds[P]['answer']) => void };
}[K];

/** What a registered dialog component is given: its request and the way to answer it. */
export interface DialogComponentProps<K extends DialogKind> {
  request: DialogRequest<K>;
  answer: (value: DialogKinds[K]['answer']) => void;
}

/** The kinds the dialog host draws itself; every other kind must be registered. */
export const hostKinds: ReadonlySet<DialogKind> = new Set<DialogKind>([
  'confirm',
  'save-changes',
  'pin',
  'import-choice',
  'written',
  'update',
  'send-again',
  'issues',
]);

// Each kind's component, set and read only through the two functions below,
// which keep a kind with the props of its own kind.
const registered = new Map<DialogKind, unknown>();

export function registerDialog<K extends DialogKind>(kind: K, component: ComponentType<DialogComponentProps<K>>): void {
  registered.set(kind, component);
}

export function unregisterDialog(kind: DialogKind): void {
  registered.delete(kind);
}

export function registeredDialog<K extends DialogKind>(kind: K): ComponentType<DialogComponentProps<K>> | null {
  return (registered.get(kind) as ComponentType<DialogComponentProps<K>> | undefined) ?? null;
}

export interface DialogQueue {
  queue: DialogRequest[];
  push(request: DialogRequest): void;
  pop(): void;
}

export const useDialogQueue = create<DialogQueue>()((set, get) => ({
  queue: [],
  push: (request) => set({ queue: [...get().queue, request] }),
  pop: () => set({ queue: get().queue.slice(1) }),
}));

let lastRequest = 0;

/** Asks one dialog; the promise settles when that dialog is answered. */
export function ask<K extends DialogKind>(kind: K, props: DialogKinds[K]['props']): Promise<DialogKinds[K]['answer']> {
  if (!hostKinds.has(kind) && !registered.has(kind)) {
    return Promise.reject(new TorvaneError('internal', `No dialog draws "${kind}".`));
  }
  return new Promise((settle) => {
    const request = {
      id: ++lastRequest,
      kind,
      props,
      resolve: (answer: DialogKinds[K]['answer']) => {
        // The answered request is the one shown, the first.
        useDialogQueue.getState().pop();
        settle(answer);
      },
    } as unknown as DialogRequest;
    useDialogQueue.getState().push(request);
  });
}

/** The dialog requests by name. */
export const dialogs = {
  confirm: (options: ConfirmOptions) => ask('confirm', options),
  saveChanges: (name: string) => ask('save-changes', { name }),
  pin: (reason: string) => ask('pin', { reason }),
  importChoice: (choice: DialogKinds['import-choice']['props']['choice'], units: Units, others: number) =>
    ask('import-choice', { choice, units, others }),
  postImport: (found: PostFile, current: PostConfig) => ask('post-import', { found, current }),
  written: (title: string, file: string, drive: DialogKinds['written']['props']['drive']) => ask('written', { title, file, drive }),
  toolImport: (library: ToolLibrary, replan: DialogKinds['tool-import']['props']['replan']) => ask('tool-import', { library, replan }),
  aiSetup: (scope: Scope, base: MachineProfile | null, other: AiOffer = null) => ask('ai-setup', { scope, base, other }),
  calibrateKerf: (preset: ProcessPreset, units: Units) => ask('kerf-calibration', { preset, units }),
  calibrateBevel: (preset: ProcessPreset, units: Units) => ask('bevel-calibration', { preset, units }),
  editPart: (part: PartInfo, units: Units) => ask('part-editor', { part, units }),
  stockPicker: () => ask('stock-picker', {}),
  sendAgain: (when: string, pieces: string) => ask('send-again', { when, pieces }),
  markCut: (sheet: number) => ask('mark-cut', { sheet }),
  update: (version: string, url: string) => ask('update', { version, url }),
  licenses: () => ask('licenses', {}),
  issues: (title: string, intro: string, issues: Issue[]) => ask('issues', { title, intro, issues }),
};
