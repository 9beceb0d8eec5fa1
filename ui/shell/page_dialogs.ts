// The dialogs the page draws itself where the shell has no window to show a
// native one (the headless program in a browser): the shell answers a dialog
// call with the marker below, and the call's promise then waits for the
// page's own dialog, which answers with paths exactly as the native one does.
// One such dialog at a time, drawn above every other (a dialog of the page
// may be open under it, as the AI setup dialog is when it asks for a file).
import { create } from 'zustand';
import { shellOperation } from './transport';
import type { MessageOptions, OpenOptions, SaveOptions } from './shell_api';

/** The shell's answer when the page is to show the dialog. */
export function isPageDialogMarker(answer: unknown): boolean {
  return typeof answer === 'object' && answer !== null && (answer as { page_dialog?: unknown }).page_dialog === true;
}

export type MessageAnswer = 'ok' | 'cancel' | 'yes' | 'no';

export type PageDialogRequest =
  | { id: number; kind: 'open'; options: OpenOptions; resolve: (paths: string[]) => void }
  | { id: number; kind: 'save'; options: SaveOptions; resolve: (path: string | null) => void }
  | { id: number; kind: 'message'; options: MessageOptions; resolve: (answer: MessageAnswer) => void };

interface PageDialogs {
  /** The dialogs asked, the first shown; answering it shows the next. */
  queue: PageDialogRequest[];
}

export const usePageDialogs = create<PageDialogs>(() => ({ queue: [] }));

let lastId = 0;

type Asked<K extends PageDialogRequest['kind']> = Extract<PageDialogRequest, { kind: K }>;

function ask<K extends PageDialogRequest['kind']>(
  kind: K,
  options: Asked<K>['options'],
): Promise<Parameters<Asked<K>['resolve']>[0]> {
  return new Promise((settle) => {
    const request = {
      id: ++lastId,
      kind,
      options,
      resolve: (answer: never) => {
        usePageDialogs.setState((s) => ({ queue: s.queue.filter((r) => r !== request) }));
        settle(answer);
      },
    } as unknown as PageDialogRequest;
    usePageDialogs.setState((s) => ({ queue: [...s.queue, request] }));
  });
}

export const pageDialogs = {
  open: (options: OpenOptions) => ask('open', options),
  save: (options: SaveOptions) => ask('save', options),
  message: (options: MessageOptions) => ask('message', options),
};

/** One entry of a folder as the shell lists it: only what the user may open. */
export interface FolderEntry {
  name: string;
  path: string;
  folder: boolean;
}

export interface FolderListing {
  path: string;
  parent: string | null;
  home: string;
  entries: FolderEntry[];
}

/** The folder's listing (the home folder for null); fails with the shell's sentence. */
export function listFolder(path: string | null): Promise<FolderListing> {
  return shellOperation('dialog/folder', { path }) as Promise<FolderListing>;
}
