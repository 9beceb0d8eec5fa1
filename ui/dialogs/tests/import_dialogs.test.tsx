import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';

import type { ImportFill, PostConfig, PostFile, ProcessPreset, ToolLibrary, ToolLibraryRow } from '../../app/forms';
import { errorMessage } from '../../app/bridge';
import { services } from '../../app/services';
import { post } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { dialogs, unregisterDialog } from '../../job/dialog_queue';
import { useToastStore } from '../../job/toast_store';
import { freshDialogState, host } from './host';
import { registerImportDialogs } from '../import_dialogs';
import { postDiff, postSummaryRows } from '../post_summary';
import { englishList, fillLead, rowProblemText, selectAll } from '../tool_rows';

const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');
const recorded = <T,>(name: string): T => JSON.parse(readFileSync(join(answers, name), 'utf8')) as T;

let fake: FakeApi;
beforeEach(() => {
  fake = freshDialogState();
  registerImportDialogs();
});
afterEach(() => {
  cleanup();
  unregisterDialog('post-import');
  unregisterDialog('tool-import');
});

function enter(input: HTMLElement, text: string) {
  act(() => input.focus());
  fireEvent.change(input, { target: { value: text } });
  act(() => input.blur());
}

const description = () => screen.getByRole('dialog').querySelector('.modal__desc')!.textContent;
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('post summary rows', () => {
  it('reads the recorded post as the rows a person compares', () => {
    const rows = postSummaryRows({
      ...recorded<PostFile>('post_file.json').config,
      header: ['G21', 'G90'],
      before_pierce: [],
      line_numbers: 10,
      heights: 'Program',
    });
    expect(rows).toHaveLength(16);
    expect(Object.fromEntries(rows.map((r) => [r.label, r.value]))).toMatchObject({
      'Program Start': 'G21  ·  G90',
      'Before Pierce': 'None',
      'Torch On': 'M3',
      Heights: 'The file moves Z',
      Units: 'Millimeters',
      Decimals: '3',
      'F on Every Cut Line': 'No',
      'Arc Centers': 'Incremental',
      Comments: '( like this )',
      'Line Numbers': 'Every 10',
      'File Type': '.nc',
    });
    // The keys a stored post may lack read as their defaults.
    expect(postSummaryRows(post).filter((r) => ['After Cut', 'Heights', 'Line Numbers'].includes(r.label)).map((r) => r.value)).toEqual([
      'None',
      'The controller',
      'None',
    ]);
  });
});

describe('post import dialog', () => {
  const postFile = (config: PostConfig, extra: Partial<PostFile> = {}): PostFile => ({
    name: 'Shop post',
    file_name: 'shop.scpost',
    config,
    notes: [],
    problems: [],
    ...extra,
  });

  it('marks nothing for the same post and one row for another comment style', async () => {
    host();
    const same = dialogs.postImport(postFile({ ...post }), post);
    await screen.findByRole('dialog', { name: 'Import Shop post' });
    expect(description()).toBe(
      'From shop.scpost. It matches the post settings you have now. Torvane reads the post and never runs it, and every file still goes through the safety check.',
    );
    expect(document.querySelectorAll('.post-table tbody tr')).toHaveLength(16);
    expect(document.querySelectorAll('.post-table__changed')).toHaveLength(0);
    fireEvent.click(button('Cancel'));
    expect(await same).toBe(false);

    const semicolons = dialogs.postImport(postFile({ ...post, comment_style: 'Semicolon' }), post);
    await waitFor(() => expect(description()).toContain('It changes 1 setting.'));
    const changed = [...document.querySelectorAll('.post-table__changed')];
    expect(changed.map((r) => r.querySelector('th')!.textContent)).toEqual(['Comments']);
    expect(changed[0].querySelector('b')!.textContent).toBe('; like this');
    fireEvent.click(button('Use These Settings'));
    expect(await semicolons).toBe(true);
    expect(postDiff(post, { ...post, units: 'mm', decimals: 3 }).filter((r) => r.changed)).toHaveLength(2);
  });

  it('shows the recorded answer with its problems and notes; closing answers no', async () => {
    host();
    const found = recorded<PostFile>('post_file.json');
    const answer = dialogs.postImport(found, post);
    const dialog = await screen.findByRole('dialog', { name: 'Import Table post' });
    expect(within(dialog).getByText('Fill these in before you save the machine:')).toBeTruthy();
    expect(within(dialog).getByText('Give the file extension without a point.').tagName).toBe('LI');
    expect(dialog.querySelector('.post-notes li')!.textContent).toBe('The post has no OnPenDown, so torch on stays.');
    // Units, decimals and the torch words differ from the page's fixture post.
    expect(description()).toMatch(/It changes \d+ settings\./);
    fireEvent.click(button('Close'));
    expect(await answer).toBe(false);
  });

  // The callers read the file and show its failure as a toast; the dialog never opens.
  const failures = [
    "Torvane couldn't read gone.scpost: No such file or directory.",
    'shop-post.json isn\'t a post Torvane exported (unknown field "colour").',
    "notes.scpost isn't a SheetCAM post: it has none of OnInit, OnFinish, OnRapid, OnMove, OnPenDown or OnPenUp.",
    'Admin mode is locked. Unlock it with the admin PIN first.',
  ];
  it.each(failures)('passes the reader failure to the toast unchanged: %s', async (message) => {
    fake.fail('read_post_file', { kind: 'invalid', message });
    host();
    const importPost = async (path: string) => {
      try {
        return await dialogs.postImport(await services.api.readPostFile(path), post);
      } catch (e) {
        useToastStore.getState().show({ kind: 'error', title: "Couldn't Import the Post", detail: errorMessage(e) });
        return false;
      }
    };
    expect(await importPost('/shop/post.scpost')).toBe(false);
    expect(await screen.findByText(message)).toBeTruthy();
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

const preset = (name: string): ProcessPreset => ({
  ...recorded<ToolLibrary>('settings_tool_library.json').rows[0].preset!,
  id: name.toLowerCase().replace(/\W+/g, '-'),
  name,
});
const row = (name: string, extra: Partial<ToolLibraryRow> = {}): ToolLibraryRow => ({
  tool_name: name,
  tool_number: null,
  preset: preset(`${name} preset`),
  replaces: null,
  kept_lead_in: false,
  needs: [],
  problem: null,
  ...extra,
});

describe('tool rows', () => {
  it('joins the needs the English way and sends a lead once its dimension is set', () => {
    expect(['a', 'b', 'c'].map((_, i, all) => englishList(all.slice(0, i + 1)))).toEqual(['a', 'a and b', 'a, b, and c']);
    expect(rowProblemText(row('A', { preset: null, needs: ['LeadIn', 'PierceDelay', 'PartSpacing'] }))).toBe(
      'Needs the lead-in, the pierce delay, and the part spacing above.',
    );
    expect(fillLead({ kind: 'Line', length_mm: null, radius_mm: 3 })).toBeNull();
    expect(fillLead({ kind: 'Line', length_mm: 5, radius_mm: null })).toEqual({ kind: 'Line', length_mm: 5, radius_mm: 5 });
    expect(fillLead({ kind: 'Arc', length_mm: 5, radius_mm: 2 })).toEqual({ kind: 'Arc', length_mm: 5, radius_mm: 2 });
  });

  it('selects all when any importable row is unticked, none when all are ticked', () => {
    const library = { file_name: 'a.tools', rows: [row('A'), row('B', { preset: null, problem: 'x' }), row('C')] };
    expect(selectAll(library, new Set())).toEqual({ label: 'Select None', disabled: false, next: new Set([0, 2]) });
    expect(selectAll(library, new Set([2]))).toEqual({ label: 'Select All', disabled: false, next: new Set() });
  });
});

describe('tool import dialog', () => {
  const open = async (library: ToolLibrary, replan: (fill: ImportFill) => Promise<ToolLibrary> = async () => library) => {
    host();
    const answer = dialogs.toolImport(library, replan);
    await screen.findByRole('dialog', { name: 'Import SheetCAM Tools' });
    // Wrapped: an async function would wait for the answer it returns.
    return { answer };
  };

  it('shows the recorded table: a replacing preset, a row that needs the fill and a marker tool', async () => {
    const library = recorded<ToolLibrary>('settings_tool_library.json');
    const { answer } = await open(library);
    expect(description()).toBe('plasma.tools has 3 tools, and 1 can become a preset.');
    const rows = [...document.querySelectorAll('.tool-table tbody tr')];
    expect(rows[0].textContent).toBe(
      'Mild steel 1/4 in 65A #31/4 in mild steel, 65 AReplaces Old 1/4 in0.0591 in100 in/min0.5 sArc 0.079 in (current)',
    );
    expect(rows[1].textContent).toContain('Needs the lead-in and the pierce delay above.');
    expect(rows[1].querySelector('td[colspan]')!.className).toBe('muted');
    const marker = screen.getByRole('checkbox', { name: 'Import Scribe' }) as HTMLInputElement;
    expect([marker.checked, marker.disabled]).toEqual([false, true]);
    expect(rows[2].className).toBe('tool-table__off');
    expect(rows[2].textContent).toContain("Marker tools aren't supported yet.");
    // The fill asks only for what the rows need.
    const fill = screen.getByRole('region', { name: 'Not in the file' });
    expect(within(fill).getByRole('radiogroup', { name: 'Lead-In shape' })).toBeTruthy();
    expect(within(fill).queryByRole('radio', { name: 'None' })).toBeNull();
    expect(within(fill).getByRole('textbox', { name: 'Pierce delay' })).toBeTruthy();
    expect(within(fill).queryByLabelText('Part Spacing')).toBeNull();
    // No heights column unless the post moves Z.
    expect(screen.queryByRole('columnheader', { name: 'Heights' })).toBeNull();
    fireEvent.click(button('Import 1 Preset'));
    expect(await answer).toEqual([library.rows[0].preset]);
  });

  it('with no importable row disables Select All and Import', async () => {
    const { answer } = await open({
      file_name: 'marks.tools',
      rows: [row('Scribe', { preset: null, problem: "Marker tools aren't supported yet." }), row('Router', { preset: null, problem: 'Only plasma tools can become presets.' })],
    });
    expect(description()).toBe('marks.tools has 2 tools, and 0 can become presets.');
    expect(button('Select All').disabled).toBe(true);
    expect(button('Import 0 Presets').disabled).toBe(true);
    expect(screen.queryByRole('region', { name: 'Not in the file' })).toBeNull();
    fireEvent.click(button('Cancel'));
    expect(await answer).toBeNull();
  });

  it('counts the ticked rows and answers their presets in table order', async () => {
    const library = { file_name: 'shop.tools', rows: [row('A'), row('B'), row('C')] };
    const { answer } = await open(library);
    expect(button('Select None')).toBeTruthy();
    fireEvent.click(screen.getByRole('checkbox', { name: 'Import B' }));
    expect(button('Import 2 Presets')).toBeTruthy();
    fireEvent.click(button('Select All'));
    fireEvent.click(button('Select None'));
    expect(button('Import 0 Presets').disabled).toBe(true);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Import C' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Import A' }));
    fireEvent.click(button('Import 2 Presets'));
    expect(await answer).toEqual([library.rows[0].preset, library.rows[2].preset]);
  });

  it('keeps the latest re-read only, and the last good table when one fails', async () => {
    const first = recorded<ToolLibrary>('settings_tool_library.json');
    const made = (name: string): ToolLibrary => ({ ...first, rows: [first.rows[0], row('Mild steel 3 mm 45A', { preset: preset(name) }), first.rows[2]] });
    const pending: { fill: ImportFill; settle: (l: ToolLibrary) => void; fail: (e: unknown) => void }[] = [];
    fake.answerWith('read_tool_library', (args) => new Promise((settle, fail) => pending.push({ fill: args.fill as ImportFill, settle, fail })));
    const { answer } = await open(first, (fill) => services.api.readToolLibrary('/shop/plasma.tools', fill));

    enter(screen.getByRole('textbox', { name: 'lead-in length' }), '0.25');
    enter(screen.getByRole('textbox', { name: 'Pierce delay' }), '0.4');
    expect(pending.map((p) => p.fill)).toEqual([
      { lead_in: { kind: 'Line', length_mm: 6.35, radius_mm: 6.35 }, pierce_delay_s: null, part_spacing_mm: null, edge_margin_mm: null },
      { lead_in: { kind: 'Line', length_mm: 6.35, radius_mm: 6.35 }, pierce_delay_s: 0.4, part_spacing_mm: null, edge_margin_mm: null },
    ]);
    expect(fake.callsOf('read_tool_library').every((a) => a.path === '/shop/plasma.tools')).toBe(true);
    await act(async () => pending[1].settle(made('Second answer')));
    await act(async () => pending[0].settle(made('First answer')));
    expect(screen.getByText('Second answer')).toBeTruthy();
    expect(screen.queryByText('First answer')).toBeNull();
    expect(description()).toBe('plasma.tools has 3 tools, and 2 can become presets.');

    // A failing re-read shows its message in the fill section; the table stays.
    fireEvent.click(screen.getByRole('radio', { name: 'Arc' }));
    expect(pending[2].fill.lead_in).toBeNull();
    await act(async () => pending[2].fail({ kind: 'io', message: "Torvane couldn't read plasma.tools: No such file or directory." }));
    const fill = screen.getByRole('region', { name: 'Not in the file' });
    expect(within(fill).getByRole('alert').textContent).toBe("Torvane couldn't read plasma.tools: No such file or directory.");
    expect(screen.getByText('Second answer')).toBeTruthy();
    // The fill section stays although the answers report no needs any more.
    expect(within(fill).getByRole('textbox', { name: 'lead-in radius' })).toBeTruthy();
    fireEvent.click(button('Import 2 Presets'));
    expect((await answer)?.map((p) => p.name)).toEqual(['1/4 in mild steel, 65 A', 'Second answer']);
  });
});
