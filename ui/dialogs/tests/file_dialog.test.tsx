import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { shellApi } from '../../shell/shell_api';
import { usePageDialogs, type FolderListing } from '../../shell/page_dialogs';
import { folderOf, joinPath, matchesFilter, proposedName } from '../file_dialog';
import { freshDialogState, host } from './host';

// The shell as the headless program answers: a queued answer when the test
// gives one, else the marker that leaves the dialog to the page, and the
// listings of a small folder tree (a folder that is not there is refused).
const folders: Record<string, FolderListing> = {
  '/home/u': {
    path: '/home/u',
    parent: '/home',
    home: '/home/u',
    entries: [
      { name: 'jobs', path: '/home/u/jobs', folder: true },
      { name: 'a.dxf', path: '/home/u/a.dxf', folder: false },
      { name: 'B.SVG', path: '/home/u/B.SVG', folder: false },
      { name: 'notes.txt', path: '/home/u/notes.txt', folder: false },
      { name: 'Bracket.torvane', path: '/home/u/Bracket.torvane', folder: false },
    ],
  },
  '/home/u/jobs': { path: '/home/u/jobs', parent: '/home/u', home: '/home/u', entries: [] },
};
let queued: unknown[] = [];
const asked: string[] = [];

beforeAll(() =>
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const operation = url.replace('/shell/', '');
      asked.push(operation);
      const body = JSON.parse(String(init.body)) as { path?: string | null };
      if (operation === 'dialog/folder') {
        const listing = folders[body.path ?? '/home/u'];
        return listing
          ? new Response(JSON.stringify(listing), { status: 200 })
          : new Response(JSON.stringify(`The folder “${body.path}” doesn't exist.`), { status: 400 });
      }
      const answer = queued.length > 0 ? queued.shift() : { page_dialog: true };
      return new Response(JSON.stringify(answer), { status: 200 });
    }),
  ),
);
afterAll(() => vi.unstubAllGlobals());
beforeEach(() => {
  freshDialogState();
  usePageDialogs.setState({ queue: [] });
  queued = [];
  asked.length = 0;
});
afterEach(cleanup);

const dialog = (name: string) => screen.findByRole('dialog', { name });
const rowNames = (d: HTMLElement) => within(d).getAllByRole('button').filter((b) => b.classList.contains('file-dialog__row')).map((b) => b.textContent);

describe('the page file dialogs', () => {
  it('opens several files of the filter, and a typed folder that is refused says so and stays', async () => {
    host();
    const picked = shellApi.open({ title: 'Add Parts', filters: [{ name: 'Drawings', extensions: ['dxf', 'svg'] }], multiple: true });
    const d = await dialog('Add Parts');
    await waitFor(() => expect(rowNames(d)).toEqual(['jobs', 'a.dxf', 'B.SVG']));
    const field = within(d).getByRole('textbox', { name: 'Folder' });
    fireEvent.change(field, { target: { value: '/nowhere' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await within(d).findByText('The folder “/nowhere” doesn\'t exist.');
    expect(rowNames(d)).toEqual(['jobs', 'a.dxf', 'B.SVG']);
    fireEvent.click(within(d).getByRole('button', { name: 'a.dxf' }));
    fireEvent.click(within(d).getByRole('button', { name: 'B.SVG' }));
    fireEvent.click(within(d).getByRole('button', { name: 'Open' }));
    expect(await picked).toEqual(['/home/u/a.dxf', '/home/u/B.SVG']);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('saves under the proposed name after asking before it replaces a file, by Enter as by Save; a queued answer shows no dialog', async () => {
    host();
    let answered = false;
    const saved = shellApi.save({ title: 'Save Job', filters: [{ name: 'Torvane Jobs', extensions: ['torvane'] }], default_path: 'Bracket' });
    void saved.then(() => (answered = true));
    const d = await dialog('Save Job');
    const name = within(d).getByRole('textbox', { name: 'Name' }) as HTMLInputElement;
    expect(name.value).toBe('Bracket.torvane');
    await waitFor(() => expect(rowNames(d)).toEqual(['jobs', 'Bracket.torvane']));
    // Enter asks as Save does, and keeps its own default action from pressing
    // the question's button; the question's first focus is the safe answer.
    expect(fireEvent.keyDown(name, { key: 'Enter' })).toBe(false);
    let question = await dialog('Replace “Bracket.torvane”?');
    expect(document.activeElement).toBe(within(question).getByRole('button', { name: 'Cancel' }));
    fireEvent.click(within(question).getByRole('button', { name: 'Cancel' }));
    await dialog('Save Job');
    expect(answered).toBe(false);
    fireEvent.click(within(await dialog('Save Job')).getByRole('button', { name: 'Save' }));
    question = await dialog('Replace “Bracket.torvane”?');
    fireEvent.click(within(question).getByRole('button', { name: 'Replace' }));
    expect(await saved).toBe('/home/u/Bracket.torvane');

    queued = ['/shop/queued.torvane'];
    expect(await shellApi.save({ title: 'Save Job' })).toBe('/shop/queued.torvane');
    expect(usePageDialogs.getState().queue).toEqual([]);
  });

  it('saves into the folder typed in the path field, listed or not; a refused one says so and saves nothing', async () => {
    host();
    const saved = shellApi.save({ title: 'Save G-code', default_path: 'plate.ngc' });
    const d = await dialog('Save G-code');
    await waitFor(() => expect(rowNames(d)).toContain('jobs'));
    const field = within(d).getByRole('textbox', { name: 'Folder' });
    fireEvent.change(field, { target: { value: '/nowhere' } });
    fireEvent.click(within(d).getByRole('button', { name: 'Save' }));
    await within(d).findByText('The folder “/nowhere” doesn\'t exist.');
    // Typed, and Save pressed before any Enter: the file goes where the field says.
    fireEvent.change(field, { target: { value: '/home/u/jobs' } });
    fireEvent.click(within(d).getByRole('button', { name: 'Save' }));
    expect(await saved).toBe('/home/u/jobs/plate.ngc');
  });

  it("holds a typed file to the dialog's type, as the listing is", async () => {
    host();
    const picked = shellApi.openOne({ title: 'Import Post', filters: [{ name: 'Drawings', extensions: ['dxf'] }] });
    const d = await dialog('Import Post');
    const field = within(d).getByRole('textbox', { name: 'Folder' });
    for (const [typed, said] of [
      ['/home/u/notes.txt', 'notes.txt” isn\'t among the Drawings.'],
      ['/home/u/gone.dxf', 'doesn\'t exist.'],
    ]) {
      fireEvent.change(field, { target: { value: typed } });
      fireEvent.keyDown(field, { key: 'Enter' });
      await within(d).findByText((text) => text.endsWith(said));
    }
    fireEvent.change(field, { target: { value: '/home/u/a.dxf' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(await picked).toBe('/home/u/a.dxf');
  });

  it('chooses a folder, opens a typed file, and a cancelled open answers as the native one does', async () => {
    host();
    const folder = shellApi.openOne({ title: 'Table Folder', folder: true, default_path: '/home/u/jobs' });
    const d = await dialog('Table Folder');
    await waitFor(() => expect((within(d).getByRole('textbox', { name: 'Folder' }) as HTMLInputElement).value).toBe('/home/u/jobs'));
    fireEvent.click(within(d).getByRole('button', { name: 'Choose Folder' }));
    expect(await folder).toBe('/home/u/jobs');

    // A file's path typed into the path field opens it.
    const typed = shellApi.openOne({ title: 'Open Job' });
    const field = within(await dialog('Open Job')).getByRole('textbox', { name: 'Folder' });
    fireEvent.change(field, { target: { value: '/home/u/Bracket.torvane' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(await typed).toBe('/home/u/Bracket.torvane');

    const none = shellApi.openOne({ title: 'Open Job' });
    fireEvent.click(within(await dialog('Open Job')).getByRole('button', { name: 'Cancel' }));
    expect(await none).toBeNull();
    const empty = shellApi.open({ title: 'Add Parts', multiple: true });
    fireEvent.click(within(await dialog('Add Parts')).getByRole('button', { name: 'Cancel' }));
    expect(await empty).toEqual([]);
  });

  it.each([
    ['ok', ['OK'], 'OK', 'ok'],
    ['ok_cancel', ['Cancel', 'OK'], 'Cancel', 'cancel'],
    ['yes_no', ['No', 'Yes'], 'Yes', 'yes'],
  ] as const)('shows a %s message box as a confirm dialog', async (buttons, labels, press, answer) => {
    host();
    const pressed = shellApi.message({ title: 'Torvane', message: 'Go on?', buttons });
    const d = await dialog('Torvane');
    expect(within(d).getAllByRole('button').map((b) => b.textContent).filter((t) => t !== '')).toEqual(labels);
    fireEvent.click(within(d).getByRole('button', { name: press }));
    expect(await pressed).toBe(answer);
  });

  it('joins, splits and proposes names as the dialogs use them', () => {
    expect([joinPath('/', 'a'), joinPath('/home/u', 'a'), folderOf('/a'), folderOf('/home/u/a'), folderOf('a')]).toEqual([
      '/a',
      '/home/u/a',
      '/',
      '/home/u',
      null,
    ]);
    const job = [{ name: 'Jobs', extensions: ['torvane'] }];
    expect([proposedName('/jobs/Plate', job), proposedName('Plate.ngc', job), proposedName(null, job), proposedName('Plate', [])]).toEqual([
      'Plate.torvane',
      'Plate.ngc',
      '',
      'Plate',
    ]);
    expect([matchesFilter('A.DXF', { name: 'd', extensions: ['dxf'] }), matchesFilter('a.dxf.txt', { name: 'd', extensions: ['dxf'] }), matchesFilter('x', undefined)]).toEqual([
      true,
      false,
      true,
    ]);
  });
});
