// The shell's own operations the page may use: the window's title, theme,
// close and print, the native open, save and message dialogs (drawn by the
// page itself where the shell has no window), and listening to the shell's
// named events.
import { listen, shellOperation } from './transport';
import { isPageDialogMarker, pageDialogs } from './page_dialogs';

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenOptions {
  title?: string;
  filters?: FileFilter[];
  default_path?: string | null;
  multiple?: boolean;
  folder?: boolean;
}

export interface SaveOptions {
  title?: string;
  filters?: FileFilter[];
  default_path?: string | null;
}

export interface MessageOptions {
  title: string;
  message: string;
  kind?: 'info' | 'warning' | 'error';
  buttons?: 'ok' | 'ok_cancel' | 'yes_no';
}

export type ShellEvent =
  | 'open-files'
  | 'close-requested'
  | 'print-finished'
  | 'drag-enter'
  | 'drag-leave'
  | 'drag-over'
  | 'drag-drop';

export interface DragPoint {
  x: number;
  y: number;
}

export interface DragDrop extends DragPoint {
  paths: string[];
}

function openBody(o: OpenOptions) {
  return {
    title: o.title ?? '',
    filters: o.filters ?? [],
    default_path: o.default_path ?? null,
    multiple: o.multiple ?? false,
    folder: o.folder ?? false,
  };
}

interface Listen {
  (event: 'drag-over', cb: (p: DragPoint) => void): () => void;
  (event: 'drag-drop', cb: (p: DragDrop) => void): () => void;
  (event: 'open-files' | 'close-requested' | 'print-finished' | 'drag-enter' | 'drag-leave', cb: (p: null) => void): () => void;
}

/** The shell's dialog, or the page's own when the shell leaves it to the page. */
async function dialog<T>(operation: string, body: unknown, inPage: () => Promise<T>): Promise<T> {
  const answer = await shellOperation(operation, body);
  return isPageDialogMarker(answer) ? inPage() : (answer as T);
}

/** The headless shell's answer to a print: the page prints itself. */
function isPagePrintMarker(answer: unknown): boolean {
  return typeof answer === 'object' && answer !== null && (answer as { page_print?: unknown }).page_print === true;
}

const listenTo: Listen = (event: ShellEvent, cb: (p: never) => void) => listen(event, cb as (p: unknown) => void);

export const shellApi = {
  setTitle: (title: string) => shellOperation('window/title', { title }).then(() => undefined),
  /** Failures are ignored: the page's own colours do not depend on it. */
  setTheme: (theme: 'light' | 'dark' | null) =>
    shellOperation('window/theme', { theme }).then(
      () => undefined,
      () => undefined,
    ),
  /** The page's word after close-requested: the window closes. */
  close: () => shellOperation('window/close').then(() => undefined),
  /**
   * Answers at once: 'shell' when the shell prints (the end comes as
   * print-finished), 'page' when it has no window to print from and leaves
   * the print to the page's own window.print().
   */
  print: () => shellOperation('window/print').then((answer): 'shell' | 'page' => (isPagePrintMarker(answer) ? 'page' : 'shell')),
  open: (o: OpenOptions & { multiple: true }) => dialog('dialog/open', openBody(o), () => pageDialogs.open(o)),
  openOne: (o: OpenOptions) =>
    dialog('dialog/open', openBody({ ...o, multiple: false }), async () => (await pageDialogs.open({ ...o, multiple: false }))[0] ?? null),
  save: (o: SaveOptions) =>
    dialog<string | null>(
      'dialog/save',
      { title: o.title ?? '', filters: o.filters ?? [], default_path: o.default_path ?? null },
      () => pageDialogs.save(o),
    ),
  message: (o: MessageOptions) =>
    dialog<'ok' | 'cancel' | 'yes' | 'no'>(
      'dialog/message',
      { title: o.title, message: o.message, kind: o.kind ?? 'info', buttons: o.buttons ?? 'ok' },
      () => pageDialogs.message(o),
    ),
  listen: listenTo,
};

export type ShellApi = typeof shellApi;
