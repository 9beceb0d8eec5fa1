// Every file dialog the page shows, with its title, its filters in order (the
// first is selected when the dialog opens) and its default path. Inside the
// app they are the shell's native dialogs; in a plain browser during
// development the page asks for a typed path instead. A dialog for jobs,
// drawings or G-code starts in the folder last chosen for that kind of file,
// else in the folder of the file it is near (the open job's).
import { inApp } from '../shell/transport';
import { shellApi, type FileFilter } from '../shell/shell_api';
import { fileNameOf, folderOf } from './units';

/** The kinds of file whose dialogs start where the last one of the kind ended. */
export type FileKind = 'jobs' | 'drawings' | 'gcode' | 'exports';

const lastFolders = new Map<FileKind, string>();

/** Where a dialog of the kind starts: `name` (a bare name, or null for a folder) in the folder last used or `near`'s folder. */
export function startPath(kind: FileKind, near: string | null | undefined, name: string | null): string | null {
  const folder = lastFolders.get(kind) ?? (near ? folderOf(near) : '');
  if (folder === '') return name;
  if (name === null) return folder;
  return `${folder.replace(/\/+$/, '')}/${fileNameOf(name)}`;
}

/** Keeps the folder of the chosen paths (none when cancelled) for the next dialog of the kind. */
function remember<T extends string | null | string[]>(kind: FileKind, chosen: T): T {
  const first: string | null | undefined = Array.isArray(chosen) ? chosen[0] : (chosen as string | null);
  const folder = first ? folderOf(first) : '';
  if (folder !== '') lastFolders.set(kind, folder);
  return chosen;
}

/** Forgets every folder kept; for tests. */
export function forgetLastFolders(): void {
  lastFolders.clear();
}

export const drawingFilters: FileFilter[] = [
  { name: 'Drawings (DXF, SVG, HPGL)', extensions: ['dxf', 'svg', 'plt', 'hpgl', 'hpg', 'hgl'] },
];
export const jobSaveFilters: FileFilter[] = [{ name: 'Torvane Jobs', extensions: ['torvane'] }];
export const jobOpenFilters: FileFilter[] = [{ name: 'Torvane Jobs', extensions: ['torvane', 'vesk'] }];
export const presetJsonFilters: FileFilter[] = [{ name: 'Preset JSON', extensions: ['json'] }];
export const presetToolFilters: FileFilter[] = [
  { name: 'Presets and SheetCAM Tools', extensions: ['json', 'tools', 'csv'] },
  { name: 'Torvane Presets', extensions: ['json'] },
  { name: 'SheetCAM Tools', extensions: ['tools', 'csv'] },
];
export const postFilters: FileFilter[] = [
  { name: 'Posts', extensions: ['scpost', 'json'] },
  { name: 'SheetCAM Post', extensions: ['scpost'] },
  { name: 'Torvane Post', extensions: ['json'] },
];
export const setupFileFilters: FileFilter[] = [{ name: 'Setup File', extensions: ['json', 'txt'] }];

export const gcodeFileTypes: readonly { extension: string; name: string }[] = [
  { extension: 'gm', name: 'Torchmate VMD Job' },
  { extension: 'nc', name: 'NC File' },
  { extension: 'tap', name: 'Tap File' },
  { extension: 'ngc', name: 'NGC File' },
  { extension: 'cnc', name: 'CNC File' },
  { extension: 'gcode', name: 'G-code File' },
  { extension: 'txt', name: 'Text File' },
];

/** The generated file's own type first, then every other G-code type in table order. */
export function gcodeFilters(extension: string): FileFilter[] {
  const own = gcodeFileTypes.find((t) => t.extension === extension);
  return [
    { name: own?.name ?? 'G-code', extensions: [extension] },
    ...gcodeFileTypes.filter((t) => t !== own).map((t) => ({ name: t.name, extensions: [t.extension] })),
  ];
}

/** The development stand-in for a dialog: the browser's prompt; blank or cancelled is null. */
export function askPath(message: string, defaultPath = ''): string | null {
  const answer = window.prompt(`${message} (development: type a full path)`, defaultPath);
  const trimmed = answer?.trim() ?? '';
  return trimmed === '' ? null : trimmed;
}

/** A dialog that starts where the last one of its kind ended, else in `near`'s folder. */
interface Start {
  kind: FileKind;
  near: string | null;
}

async function openOne(title: string, filters: FileFilter[], prompt: string, start?: Start): Promise<string | null> {
  if (!inApp) return askPath(prompt);
  const chosen = await shellApi.openOne({ title, filters, default_path: start ? startPath(start.kind, start.near, null) : null });
  return start ? remember(start.kind, chosen) : chosen;
}

async function save(title: string, filters: FileFilter[], defaultPath: string | null, prompt: string, start?: Start): Promise<string | null> {
  if (!inApp) return askPath(prompt, defaultPath ?? '');
  const chosen = await shellApi.save({ title, filters, default_path: start ? startPath(start.kind, start.near, defaultPath) : defaultPath });
  return start ? remember(start.kind, chosen) : chosen;
}

/** `near` here and below: the file whose folder a dialog of a kind not used yet starts in (the open job's). */
export async function pickDrawings(near: string | null = null): Promise<string[]> {
  if (!inApp) {
    const answer = askPath('DXF, SVG or HPGL files, separated by commas');
    return answer === null ? [] : answer.split(',').map((p) => p.trim()).filter((p) => p !== '');
  }
  const chosen = await shellApi.open({ title: 'Add Parts', filters: drawingFilters, multiple: true, default_path: startPath('drawings', near, null) });
  return remember('drawings', chosen);
}

export const pickJobToOpen = (near: string | null = null) => openOne('Open Job', jobOpenFilters, 'Job file to open', { kind: 'jobs', near });

export const pickJobSavePath = (defaultPath: string | null, near: string | null = null) =>
  save('Save Job', jobSaveFilters, defaultPath, 'Save job as', { kind: 'jobs', near });

export const pickGcodeSavePath = (defaultPath: string | null, extension: string, near: string | null = null) =>
  save('Save G-code', gcodeFilters(extension), defaultPath, 'Save G-code as', { kind: 'gcode', near });

export function pickDrawingExportPath(defaultPath: string | null, kind: 'dxf' | 'svg', near: string | null = null) {
  const upper = kind.toUpperCase();
  return save(`Export ${upper}`, [{ name: `${upper} Drawing`, extensions: [kind] }], defaultPath, `Export ${upper} as`, { kind: 'exports', near });
}

export function pickFolder(title: string, defaultPath: string | null = null): Promise<string | null> {
  if (!inApp) return Promise.resolve(askPath(title, defaultPath ?? ''));
  return shellApi.openOne({ title, default_path: defaultPath, folder: true });
}

export const pickPostToImport = () =>
  openOne('Import Post', postFilters, 'SheetCAM .scpost or Torvane post .json to import');

export const pickPostExportPath = (defaultPath: string | null) =>
  save('Export Post', [{ name: 'Torvane Post', extensions: ['json'] }], defaultPath, 'Export the post to');

export const pickPresetsToImport = (withTools = true) =>
  withTools
    ? openOne('Import Presets', presetToolFilters, 'Preset JSON, SheetCAM .tools or tool export .csv to import')
    : openOne('Import Presets', presetJsonFilters, 'Preset JSON to import');

export const pickSetupFile = () => openOne('Open Setup File', setupFileFilters, 'Setup file from the AI assistant');

export const pickPresetsExportPath = () =>
  save('Export Presets', presetJsonFilters, 'torvane-presets.json', 'Export presets to');
