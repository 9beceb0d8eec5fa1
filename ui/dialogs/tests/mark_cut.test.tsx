// The mark-as-cut dialog on the native side's recorded stock and cut answers:
// the Sheet field only for a job of several sheets, the title and the piece
// that follow the chosen sheet's record, a record cut from no stock, the
// dialog held open while saving, a refused marking shown in the dialog, and
// the piece proposed for a sheet without a record.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import type { CutRecord, CutsRecorded, Inventory, StockItem } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { useStockStore } from '../../app/stock_store';
import { machine } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { dialogs, registerDialog, unregisterDialog } from '../../job/dialog_queue';
import { emptyJobDoc, type PageJobDoc } from '../../job/job_doc';
import { useJobStore } from '../../job/job_store';
import { useToastStore } from '../../job/toast_store';
import { at, copy, part, preset } from '../../job/tests/fixtures';
import { defaultPiece, MarkCutDialog } from '../mark_cut_dialog';
import { freshDialogState, host } from './host';

const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');
const recorded = <T,>(name: string): T => JSON.parse(readFileSync(join(answers, name), 'utf8')) as T;
const recordedStock = recorded<Inventory>('inventory.json');
const cutsRecorded = recorded<CutsRecorded>('cuts_recorded.json');
// The recorded stock: S-0001 (used, cut for the Brackets job on its sheet 0) and R-0001 cut from it.
const [usedSheet, remnant] = recordedStock.items;
const [bracketsRecord] = recordedStock.history;
const bracketsJob = bracketsRecord.job_id;

let fake: FakeApi;
beforeEach(() => {
  fake = freshDialogState();
  useAppStore.setState({ machine: machine('shop-plasma', { display_units: 'mm' }) });
  useToastStore.setState({ toasts: [] });
  registerDialog('mark-cut', MarkCutDialog);
});
afterEach(() => {
  cleanup();
  unregisterDialog('mark-cut');
});

const mild = preset('mild-6', 5, { name: 'Mild 6', material: 'Mild steel', thickness_mm: 6 });

/** A job of the Brackets parts: two brackets on sheet 0 and, with `sheets` 2, a gusset on sheet 1. */
function job(sheets = 1, extra: Partial<PageJobDoc> = {}, id = bracketsJob): PageJobDoc {
  const instances = [copy('b1', 'bracket', at(100, 100)), copy('b2', 'bracket', at(300, 100)), copy('g1', 'gusset', sheets > 1 ? at(100, 100, 0, 1) : null)];
  const doc: PageJobDoc = { ...emptyJobDoc(mild, { w_mm: 3000, l_mm: 1500, label: null }), name: 'Brackets', partIds: ['bracket', 'gusset'], instances, ...extra };
  useJobStore.setState({ open: true, id, doc, parts: { bracket: part('bracket'), gusset: part('gusset') } });
  return doc;
}

async function open(sheet: number, inventory: Inventory = recordedStock) {
  fake.answer('list_stock', inventory);
  await useStockStore.getState().load();
  host();
  const answer = dialogs.markCut(sheet);
  await screen.findByRole('dialog');
  return { answer };
}

const title = () => screen.getByRole('dialog').querySelector('.modal__title')!.textContent;
const description = () => screen.getByRole('dialog').querySelector('.modal__desc')!.textContent;
const combo = (name: string) => screen.queryByRole('combobox', { name });
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const toasts = () => useToastStore.getState().toasts.map((t) => [t.kind, t.title, t.detail]);
const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });

function pick(select: HTMLElement, option: string | RegExp) {
  fireEvent.keyDown(select, { key: 'Enter' });
  fireEvent.click(screen.getByRole('option', { name: option }));
}

describe('the mark-as-cut dialog', () => {
  it('marks a single-sheet job without a Sheet field, listing its parts and the matching pieces', async () => {
    job(1, {}, 'a-job-with-no-cuts');
    const { answer } = await open(0);
    expect(title()).toBe('Mark as Cut');
    expect(description()).toBe('Record which piece this sheet was cut from. Every part on the sheet counts as cut.');
    expect(combo('Sheet')).toBeNull();
    expect(combo('Cut from')!.textContent).toBe('Not From Stock');
    expect(document.querySelector('.cut-list')!.textContent).toBe('bracket × 2');
    // The used sheet is no choice; the remnant in stock is, before "Not From Stock".
    fireEvent.keyDown(combo('Cut from')!, { key: 'Enter' });
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['R-0001, 1200.5 x 1500 mmRack 2', 'Not From Stock']);
    fireEvent.click(screen.getByRole('option', { name: /^R-0001/ }));

    fake.answer('mark_cut', cutsRecorded);
    fireEvent.click(button('Mark as Cut'));
    await answer;
    expect(fake.callsOf('mark_cut')).toEqual([
      {
        req: {
          job_id: 'a-job-with-no-cuts',
          job_name: 'Brackets',
          preset: mild,
          sheet: { w_mm: 3000, l_mm: 1500, label: null },
          stock: null,
          instances: useJobStore.getState().doc.instances,
          starts: [],
          sheet_index: 0,
          piece: remnant.id,
          replaces: null,
        },
      },
    ]);
    expect(toasts()).toEqual([['success', 'Marked as Cut', 'Cut from R-0001, kept with the cuts in it.']]);
    expect(useStockStore.getState().inventory).toEqual(cutsRecorded.inventory);
  });

  it('changes the title and the piece with the sheet chosen, and saves the change of a record', async () => {
    job(2);
    const { answer } = await open(1);
    expect(title()).toBe('Mark as Cut');
    expect(combo('Sheet')!.textContent).toBe('Sheet 2 of 2');
    expect(document.querySelector('.cut-list')!.textContent).toBe('gusset × 1');

    pick(combo('Sheet')!, 'Sheet 1 of 2');
    expect(title()).toBe('Change Cut');
    expect(description()).toMatch(/^This sheet was recorded as cut \(.+\)\. Saving changes that record\.$/);
    // The record's piece is used up, so no longer a match: it comes first, and is chosen.
    expect(combo('Cut from')!.textContent).toBe('S-0001, 3000 x 1500 mm');
    fireEvent.keyDown(combo('Cut from')!, { key: 'Enter' });
    expect(screen.getAllByRole('option').map((o) => o.textContent?.split(',')[0])).toEqual(['S-0001', 'R-0001', 'Not From Stock']);
    fireEvent.keyDown(screen.getAllByRole('option')[0], { key: 'Escape' });
    expect(document.querySelector('.cut-list')!.textContent).toBe('bracket × 2');

    fake.answer('mark_cut', cutsRecorded);
    fireEvent.click(button('Save'));
    await answer;
    expect(fake.callsOf('mark_cut')[0].req).toMatchObject({ sheet_index: 0, piece: usedSheet.id, replaces: bracketsRecord.id });
    expect(toasts()).toEqual([['success', 'Cut Changed', 'Cut from S-0001, kept with the cuts in it.']]);
  });

  it('opens a record cut from no stock with "Not From Stock" chosen', async () => {
    job(1);
    const fromNothing: Inventory = { ...recordedStock, history: [{ ...bracketsRecord, stock: null, stock_label: undefined }] };
    const { answer } = await open(0, fromNothing);
    expect(title()).toBe('Change Cut');
    expect(combo('Cut from')!.textContent).toBe('Not From Stock');
    fake.answer('mark_cut', cutsRecorded);
    fireEvent.click(button('Save'));
    await answer;
    expect(fake.callsOf('mark_cut')[0].req).toMatchObject({ piece: null, replaces: bracketsRecord.id });
    expect(toasts()).toEqual([['success', 'Cut Changed', 'In the cut history, not from stock.']]);
  });

  it('stays open while saving, and shows a refused marking in the dialog with the choices kept', async () => {
    job(2, {}, 'a-job-with-no-cuts');
    let answered = false;
    void (await open(1)).answer.then(() => (answered = true));
    pick(combo('Cut from')!, /^R-0001/);
    let refuse: (e: unknown) => void = () => {};
    fake.answerWith('mark_cut', () => new Promise((_, fail) => (refuse = fail)));
    fireEvent.click(button('Mark as Cut'));
    await settle();

    expect(button('Mark as Cut').getAttribute('aria-busy')).toBe('true');
    expect(button('Cancel').disabled).toBe(true);
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    await settle();
    expect(answered).toBe(false);
    expect(screen.getByRole('dialog')).toBeTruthy();

    const message = 'That sheet has no parts on it. Pick a sheet with parts.';
    refuse({ kind: 'invalid_input', message });
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(message));
    expect(answered).toBe(false);
    expect(combo('Sheet')!.textContent).toBe('Sheet 2 of 2');
    expect(combo('Cut from')!.textContent).toBe('R-0001, 1200.5 x 1500 mm');
    expect(useStockStore.getState().inventory).toEqual(recordedStock);
    expect(toasts()).toEqual([]);
    // Closable again once the command has ended.
    fireEvent.click(button('Close'));
    await waitFor(() => expect(answered).toBe(true));
  });

  it('answers at once without a preset, leaving the next dialog in the queue', async () => {
    job(1, { preset: null });
    host();
    const marked = dialogs.markCut(0);
    void dialogs.confirm({ title: 'Next', message: 'm', confirm: 'OK' });
    await marked;
    expect((await screen.findByRole('dialog')).querySelector('.modal__title')!.textContent).toBe('Next');
  });
});

describe('the piece proposed for a sheet', () => {
  const item = (label: string, created: string, extra: Partial<StockItem> = {}): StockItem => ({
    ...usedSheet,
    id: `id-${label}`,
    label,
    status: 'in_stock',
    material: 'Mild steel',
    thickness_mm: 6,
    w_mm: 3000,
    l_mm: 1500,
    created,
    reserved: undefined,
    ...extra,
  });
  const cutFrom = (stock: string, jobId = 'another-job'): CutRecord => ({ ...bracketsRecord, id: `cut-${stock}`, job_id: jobId, stock, stock_label: stock });
  const items = [
    item('S-own', '2025-01-05T00:00:00Z'),
    item('S-near', '2025-01-02T00:00:00Z', { w_mm: 3000.4, l_mm: 1499.6 }),
    item('S-later', '2025-02-01T00:00:00Z'),
    item('S-off', '2024-12-01T00:00:00Z', { w_mm: 3000.6 }),
    item('S-cut', '2024-11-01T00:00:00Z'),
    item('R-big', '2024-10-01T00:00:00Z', { kind: 'remnant' }),
    item('S-thin', '2024-09-01T00:00:00Z', { thickness_mm: 5.9 }),
  ];
  const stock = (history: CutRecord[] = []): Inventory => ({ ...recordedStock, items, history: [cutFrom('id-S-cut'), ...history] });
  const cases: [string, Inventory, Partial<PageJobDoc>, number, string | null][] = [
    ["the job's own piece on sheet 0 when nothing was cut from it", stock(), { stock: 'id-S-own' }, 0, 'id-S-own'],
    ['the oldest fresh full sheet within 0.5 mm on a later sheet', stock(), { stock: 'id-S-own' }, 1, 'id-S-near'],
    ['a fresh sheet once the own piece shows fewer cuts than were recorded', stock([cutFrom('id-S-own')]), { stock: 'id-S-own' }, 0, 'id-S-near'],
    ['none for a job not cut from stock', stock(), { stock: null }, 0, null],
    ["the record's piece when the sheet has one", stock([cutFrom('id-S-later', 'job')]), { stock: 'id-S-own' }, 0, 'id-S-later'],
  ];
  it.each(cases)('%s', (_, inventory, extra, index, expected) => {
    const doc = job(2, extra, 'job');
    expect(defaultPiece(inventory, 'job', doc, index)).toBe(expected);
  });

  it('opens on the proposed piece', async () => {
    job(1, { stock: 'id-S-own' }, 'job');
    await open(0, stock());
    expect(combo('Cut from')!.textContent).toBe('S-own, 3000 x 1500 mm');
  });
});
