// The page's own file and message dialogs, for a shell without a window: an
// open dialog (a folder listing with a path field, the call's filters, several
// files where the call allows them, or a folder), a save dialog (the listing,
// a name field with the proposed name and extension, and a question before a
// file is replaced), and the message box as a confirm dialog. The listing is
// the shell's; the answers are the paths the native dialogs give.
import { useCallback, useEffect, useState } from 'react';
import { ArrowUp, File, Folder, Home } from 'lucide-react';
import { Button, IconButton } from '../controls/buttons';
import { Select } from '../controls/choice';
import { Field } from '../controls/field';
import { Modal } from '../controls/modal';
import { ConfirmDialog } from './confirm_dialog';
import { cx } from '../styles/classes';
import { errorMessage } from '../app/bridge';
import type { FileFilter, MessageOptions, OpenOptions, SaveOptions } from '../shell/shell_api';
import { listFolder, usePageDialogs, type FolderEntry, type FolderListing, type MessageAnswer, type PageDialogRequest } from '../shell/page_dialogs';

/** A name inside a folder given as the shell's text for it. */
export function joinPath(folder: string, name: string): string {
  return folder.endsWith('/') ? `${folder}${name}` : `${folder}/${name}`;
}

/** The folder part of a path, or null for a bare name. */
export function folderOf(path: string): string | null {
  const at = path.lastIndexOf('/');
  if (at < 0) return null;
  return at === 0 ? '/' : path.slice(0, at);
}

function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** Whether a file name ends in one of the filter's extensions, in any letter case. */
export function matchesFilter(name: string, filter: FileFilter | undefined): boolean {
  if (!filter || filter.extensions.length === 0) return true;
  const lower = name.toLowerCase();
  return filter.extensions.some((e) => lower.endsWith(`.${e.toLowerCase()}`));
}

/** The save dialog's first name: the proposed one, with the first filter's extension when it has none. */
export function proposedName(defaultPath: string | null | undefined, filters: FileFilter[] | undefined): string {
  const name = defaultPath ? baseName(defaultPath) : '';
  const extension = filters?.[0]?.extensions[0];
  if (name === '' || !extension || name.includes('.')) return name;
  return `${name}.${extension}`;
}

/** The listing of the first folder that lists: each candidate in turn, then the home folder. */
async function firstListing(candidates: (string | null)[]): Promise<FolderListing> {
  for (const c of candidates) {
    if (c === null) continue;
    try {
      return await listFolder(c);
    } catch {
      // the next one
    }
  }
  return listFolder(null);
}

interface Browser {
  listing: FolderListing | null;
  error: string | null;
  go: (path: string | null) => Promise<FolderListing | null>;
  /** Shows why a choice is refused, over the folder shown. */
  say: (error: string) => void;
}

/** The folder shown, and the way to another one; a refused folder keeps the one shown and says why. */
function useFolderBrowser(start: (string | null)[]): Browser {
  const [listing, setListing] = useState<FolderListing | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [first] = useState(start);
  useEffect(() => {
    let live = true;
    firstListing(first).then(
      (l) => live && setListing(l),
      (e) => live && setError(errorMessage(e)),
    );
    return () => {
      live = false;
    };
  }, [first]);
  const go = useCallback(async (path: string | null) => {
    try {
      const next = await listFolder(path);
      setListing(next);
      setError(null);
      return next;
    } catch (e) {
      setError(errorMessage(e));
      return null;
    }
  }, []);
  return { listing, error, go, say: setError };
}

/** What the path field holds while it differs from the folder shown: null when it shows that folder. */
type TypedPath = [string | null, (typed: string | null) => void];

/** The path field; a typed file's path goes to `onFile` where the dialog takes one. */
function FolderBar({ browser, label, onFile, typedPath }: { browser: Browser; label: string; onFile?: (path: string) => void; typedPath?: TypedPath }) {
  const own = useState<string | null>(null);
  const [typed, setTyped] = typedPath ?? own;
  const shown = typed ?? browser.listing?.path ?? '';
  const parent = browser.listing?.parent ?? null;
  return (
    <div className={cx('file-dialog__bar')}>
      <IconButton icon={ArrowUp} label="Up" disabled={parent === null} onClick={() => void browser.go(parent)} />
      <IconButton icon={Home} label="Home" onClick={() => void browser.go(null)} />
      <input
        type="text"
        className={cx('input', 'input--mono')}
        aria-label={label}
        value={shown}
        onChange={(e) => setTyped(e.currentTarget.value)}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key !== 'Enter') return;
          e.preventDefault();
          const path = shown.trim();
          void browser.go(path).then(async (l) => {
            if (l) return setTyped(null);
            const folder = onFile && folderOf(path);
            if (!folder) return;
            const there = await listFolder(folder).catch(() => null);
            const file = there?.entries.find((e) => !e.folder && e.path === path);
            if (file) onFile(file.path);
          });
        }}
      />
    </div>
  );
}

function EntryList({
  entries,
  chosen,
  onPick,
  onOpen,
}: {
  entries: FolderEntry[];
  chosen: readonly string[];
  onPick: (entry: FolderEntry) => void;
  onOpen: (entry: FolderEntry) => void;
}) {
  return (
    <div className={cx('file-dialog__list')} role="group" aria-label="Files">
      {entries.length === 0 && <div className={cx('muted')}>This folder is empty.</div>}
      {entries.map((e) => {
        const Icon = e.folder ? Folder : File;
        const on = chosen.includes(e.path);
        return (
          <button
            key={e.path}
            type="button"
            className={cx('file-dialog__row', on && 'file-dialog__row--chosen')}
            aria-pressed={e.folder ? undefined : on}
            onClick={() => (e.folder ? onOpen(e) : onPick(e))}
            onDoubleClick={() => !e.folder && onOpen(e)}
          >
            <Icon size={14} aria-hidden />
            {e.name}
          </button>
        );
      })}
    </div>
  );
}

function FilterChoice({ filters, index, onChange }: { filters: FileFilter[]; index: number; onChange: (i: number) => void }) {
  if (filters.length === 0) return null;
  return (
    <Select
      ariaLabel="File type"
      value={String(index)}
      options={filters.map((f, i) => ({ value: String(i), label: f.name }))}
      onChange={(v) => onChange(Number(v))}
    />
  );
}

function startFolders(defaultPath: string | null | undefined): (string | null)[] {
  if (!defaultPath) return [];
  return [defaultPath, folderOf(defaultPath)];
}

function OpenDialog({ options, answer }: { options: OpenOptions; answer: (paths: string[]) => void }) {
  const browser = useFolderBrowser(startFolders(options.default_path));
  const filters = options.filters ?? [];
  const [filter, setFilter] = useState(0);
  const [chosen, setChosen] = useState<string[]>([]);
  const folders = options.folder ?? false;
  const entries = (browser.listing?.entries ?? []).filter((e) => (e.folder ? true : !folders && matchesFilter(e.name, filters[filter])));
  const go = (path: string | null) => {
    setChosen([]);
    void browser.go(path);
  };
  const pick = (e: FolderEntry) =>
    setChosen((now) => (options.multiple ? (now.includes(e.path) ? now.filter((p) => p !== e.path) : [...now, e.path]) : [e.path]));
  const done = () => {
    if (folders) return answer(browser.listing ? [browser.listing.path] : []);
    answer(chosen);
  };
  // A typed file is held to the type chosen, as the listing is.
  const openTyped = (path: string) => {
    const wanted = filters[filter];
    if (matchesFilter(baseName(path), wanted)) return answer([path]);
    browser.say(`\u201c${baseName(path)}\u201d isn't among the ${wanted?.name ?? 'files offered'}.`);
  };
  return (
    <Modal
      open
      size="lg"
      title={options.title || (folders ? 'Choose a Folder' : 'Open')}
      onClose={() => answer([])}
      footer={
        <>
          {!folders && <FilterChoice filters={filters} index={filter} onChange={setFilter} />}
          <span className={cx('spacer')} />
          <Button onClick={() => answer([])}>Cancel</Button>
          <Button variant="primary" disabled={folders ? !browser.listing : chosen.length === 0} onClick={done}>
            {folders ? 'Choose Folder' : 'Open'}
          </Button>
        </>
      }
    >
      <FolderBar browser={browser} label="Folder" onFile={folders ? undefined : openTyped} />
      {browser.error && <div className={cx('callout', 'callout--error')} role="alert">{browser.error}</div>}
      <EntryList entries={entries} chosen={chosen} onPick={pick} onOpen={(e) => (e.folder ? go(e.path) : answer([e.path]))} />
    </Modal>
  );
}

function SaveDialog({ options, answer }: { options: SaveOptions; answer: (path: string | null) => void }) {
  const browser = useFolderBrowser(startFolders(folderOf(options.default_path ?? '')));
  const filters = options.filters ?? [];
  const [filter, setFilter] = useState(0);
  const [name, setName] = useState(() => proposedName(options.default_path, filters));
  const [replacing, setReplacing] = useState<string | null>(null);
  const typedPath = useState<string | null>(null);
  const [typedFolder, setTypedFolder] = typedPath;
  const entries = (browser.listing?.entries ?? []).filter((e) => e.folder || matchesFilter(e.name, filters[filter]));
  const save = async () => {
    let listing = browser.listing;
    const typed = name.trim();
    if (!listing || typed === '') return;
    // The path field shows the folder the file goes into: one typed there and
    // not yet listed (Enter not pressed, or its listing still on its way) is
    // gone to first, and a refused one says so and saves nothing.
    const folderTyped = typedFolder?.trim() ?? '';
    if (folderTyped !== '' && folderTyped !== listing.path) {
      const there = await browser.go(folderTyped);
      if (!there) return;
      setTypedFolder(null);
      listing = there;
    }
    if (typed.includes('/')) {
      // A path: its folder is listed first, so a folder that is refused is said so.
      const folder = typed.startsWith('/') ? folderOf(typed) : folderOf(joinPath(listing.path, typed));
      const there = await browser.go(folder);
      if (!there) return;
      setName(baseName(typed));
      return decide(there, baseName(typed));
    }
    decide(listing, typed);
  };
  const decide = (listing: FolderListing, file: string) => {
    if (file === '') return;
    const existing = listing.entries.find((e) => e.name === file);
    if (existing?.folder) return void browser.go(existing.path);
    const path = joinPath(listing.path, file);
    if (existing) setReplacing(path);
    else answer(path);
  };
  if (replacing !== null) {
    return (
      <Modal
        open
        size="sm"
        tone="warn"
        title={`Replace \u201c${baseName(replacing)}\u201d?`}
        description="A file of that name is already in this folder. Saving replaces what it holds."
        onClose={() => setReplacing(null)}
        footer={
          <>
            {/* The safe answer first: a key pressed on without reading keeps the file. */}
            <Button autoFocus onClick={() => setReplacing(null)}>
              Cancel
            </Button>
            <Button variant="danger" onClick={() => answer(replacing)}>
              Replace
            </Button>
          </>
        }
      />
    );
  }
  return (
    <Modal
      open
      size="lg"
      title={options.title || 'Save'}
      onClose={() => answer(null)}
      footer={
        <>
          <FilterChoice filters={filters} index={filter} onChange={setFilter} />
          <span className={cx('spacer')} />
          <Button onClick={() => answer(null)}>Cancel</Button>
          <Button variant="primary" disabled={!browser.listing || name.trim() === ''} onClick={() => void save()}>
            Save
          </Button>
        </>
      }
    >
      <Field label="Name" htmlFor="file-dialog-name">
        <input
          id="file-dialog-name"
          type="text"
          className={cx('input')}
          value={name}
          autoFocus
          onChange={(e) => setName(e.currentTarget.value)}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key !== 'Enter') return;
            // Enter is the Save button: its own default action would press
            // whatever holds the focus once the Replace question is up.
            e.preventDefault();
            void save();
          }}
        />
      </Field>
      <FolderBar browser={browser} label="Folder" typedPath={typedPath} />
      {browser.error && <div className={cx('callout', 'callout--error')} role="alert">{browser.error}</div>}
      <EntryList entries={entries} chosen={[]} onPick={(e) => setName(e.name)} onOpen={(e) => (e.folder ? void browser.go(e.path) : setName(e.name))} />
    </Modal>
  );
}

/** A message box's buttons as the confirm dialog's: the confirming one, the other if any, and their answers. */
export function messageButtons(buttons: MessageOptions['buttons']): { cancel: [string, MessageAnswer] | null; confirm: [string, MessageAnswer] } {
  if (buttons === 'ok_cancel') return { cancel: ['Cancel', 'cancel'], confirm: ['OK', 'ok'] };
  if (buttons === 'yes_no') return { cancel: ['No', 'no'], confirm: ['Yes', 'yes'] };
  return { cancel: null, confirm: ['OK', 'ok'] };
}

/** The message box is the page's confirm dialog; closing it answers the other button (or OK when it is the only one). */
function MessageDialog({ id, options, answer }: { id: number; options: MessageOptions; answer: (a: MessageAnswer) => void }) {
  const { cancel, confirm } = messageButtons(options.buttons);
  const props = { title: options.title, message: options.message, confirm: confirm[0], cancel: cancel?.[0] ?? null, danger: options.kind === 'error' };
  const request = { id, kind: 'confirm' as const, props, resolve: () => {} };
  return <ConfirmDialog request={request} answer={(yes) => answer(yes ? confirm[1] : (cancel ?? confirm)[1])} />;
}

function Shown({ request }: { request: PageDialogRequest }) {
  if (request.kind === 'open') return <OpenDialog options={request.options} answer={request.resolve} />;
  if (request.kind === 'save') return <SaveDialog options={request.options} answer={request.resolve} />;
  return <MessageDialog id={request.id} options={request.options} answer={request.resolve} />;
}

/** The first page dialog asked, above everything else. */
export function PageDialogs() {
  const request = usePageDialogs((s) => s.queue[0]);
  return request ? <Shown key={request.id} request={request} /> : null;
}
