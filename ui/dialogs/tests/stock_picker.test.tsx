// The stock picker on the native side's recorded stock: the pieces that suit
// the job's preset and their order, every piece without a preset, the row
// badges, the search with its Stop and its texts, closing during a search,
// the found piece's answer, and a row's Use.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { Inventory, Sheet, StockFit, StockItem, StockPiece } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { useStockStore } from '../../app/stock_store';
import { machine } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { useArrangeStore } from '../../job/arrange_store';
import { dialogs, registerDialog, unregisterDialog, type StockPick } from '../../job/dialog_queue';
import { emptyJobDoc, type PageJobDoc } from '../../job/job_doc';
import { useJobStore } from '../../job/job_store';
import { at, copy, preset } from '../../job/tests/fixtures';
import { StockPickerDialog } from '../stock_picker';
import { freshDialogState, host } from './host';

const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');
const recordedStock = JSON.parse(readFileSync(join(answers, 'inventory.json'), 'utf8')) as Inventory;
// The recorded stock: S-0001 (used, cut for the Brackets job) and R-0001, in stock, reserved for Brackets.
const [usedSheet] = recordedStock.items;

let fake: FakeApi;
beforeEach(() => {
  fake = freshDialogState();
  useAppStore.setState({ machine: machine('shop-plasma', { display_units: 'mm' }) });
  registerDialog('stock-picker', StockPickerDialog);
});
afterEach(() => {
  cleanup();
  unregisterDialog('stock-picker');
});

const piece = (label: string, extra: Partial<StockItem> = {}): StockItem => ({
  ...usedSheet,
  id: `id-${label}`,
  label,
  status: 'in_stock',
  material: 'Steel',
  thickness_mm: 6,
  w_mm: 2000,
  l_mm: 1000,
  location: '',
  ...extra,
});
const stock = (items: StockItem[]): Inventory => ({ ...recordedStock, items: [...recordedStock.items, ...items] });

const steel = preset('steel-6', 5, { name: 'Steel 6', material: 'steel', thickness_mm: 6 });

function job(extra: Partial<PageJobDoc> = {}, copies = 2) {
  const instances = Array.from({ length: copies }, (_, k) => copy(`c${k}`, 'plate', at(100 + 200 * k, 100)));
  useJobStore.setState({
    open: true,
    id: 'this-job',
    doc: { ...emptyJobDoc(steel, { w_mm: 3000, l_mm: 1500, label: null }), name: 'Plates', partIds: ['plate'], instances, ...extra },
  });
}

async function open(inventory: Inventory) {
  useStockStore.setState({ inventory });
  host();
  const answer = dialogs.stockPicker();
  await screen.findByRole('dialog');
  return { answer };
}

const dialog = () => screen.getByRole('dialog');
const description = () => dialog().querySelector('.modal__desc')!.textContent;
const labels = () => [...dialog().querySelectorAll('tbody tr')].map((r) => r.querySelector('.stock-label')!.textContent);
const row = (label: string) => screen.getByText(label, { selector: '.stock-label' }).closest('tr')!;
const box = () => dialog().querySelector('.find-box');
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });

/** Answers of find_stock held until the test gives each one. */
function heldSearch() {
  const pending: ((value: StockFit) => void)[] = [];
  fake.answerWith('find_stock', () => new Promise((resolve) => pending.push(resolve)));
  return pending;
}

describe('the pieces listed', () => {
  it("lists the preset's material in any letter case within 0.05 mm, smallest first, remnants first on equal areas", async () => {
    job();
    await open(
      stock([
        piece('S-9', { w_mm: 3000, l_mm: 1500 }),
        piece('S-5', { thickness_mm: 5.96 }),
        piece('S-6', { thickness_mm: 5.94 }),
        piece('R-7', { kind: 'remnant' }),
        piece('s-1b'),
        piece('S-1c'),
        piece('S-8', { material: 'Stainless' }),
      ]),
    );
    expect(description()).toBe('steel, 6 mm');
    // Equal areas: the remnant, then the labels in text order (letter case aside), then the larger sheet.
    expect(labels()).toEqual(['R-7', 's-1b', 'S-1c', 'S-5', 'S-9']);
    expect(within(row('S-9')).getByText('3000 x 1500 mm')).toBeTruthy();
    expect(within(row('S-9')).getByText('Not set')).toBeTruthy();
  });

  it("badges remnants, pieces cut before and the job's own, and notes a reservation for another job", async () => {
    const cutBefore = piece('S-2', { material: 'Mild steel' });
    const history = [{ ...recordedStock.history[0], stock: cutBefore.id }];
    job({ preset: { ...steel, material: 'Mild steel' }, stock: cutBefore.id });
    await open({ ...stock([cutBefore]), history });
    expect(labels()).toEqual(['R-0001', 'S-2']);
    expect(within(row('R-0001')).queryByText('Remnant')).toBeTruthy();
    expect(within(row('R-0001')).getByText('Reserved for Brackets by sam@example.com')).toBeTruthy();
    expect(within(row('S-2')).getByText('Cut Before')).toBeTruthy();
    expect(within(row('S-2')).getByText('In Use')).toBeTruthy();
    expect(row('S-2').className).toBe('data-table__current');
    expect(within(row('R-0001')).queryByText('In Use')).toBeNull();
  });

  it('lists every piece in stock with its material without a preset, and has no find box', async () => {
    job({ preset: null });
    await open(stock([piece('S-3', { material: 'Aluminium', thickness_mm: 3, w_mm: 100, l_mm: 100 })]));
    expect(description()).toBe('Every material');
    expect(labels()).toEqual(['S-3', 'R-0001']);
    expect(within(row('S-3')).getByText('Aluminium, 3 mm')).toBeTruthy();
    expect(within(row('R-0001')).getByText('Mild steel, 6 mm')).toBeTruthy();
    expect(box()).toBeNull();
    expect(screen.queryByRole('button', { name: 'Find Stock' })).toBeNull();
  });

  it('disables Find for a job without copies', async () => {
    job({}, 0);
    await open(stock([piece('S-1')]));
    expect(box()!.textContent).toContain('Find the smallest piece every copy fits on.');
    expect(button('Find Stock').disabled).toBe(true);
  });

  it('shows a note and opens the stock screen when nothing suits the job', async () => {
    job();
    const { answer } = await open(recordedStock);
    expect(dialog().textContent).toContain('None in stock');
    fake.answer('list_stock', recordedStock);
    fireEvent.click(button('Open Stock'));
    expect(await answer).toBeNull();
    await waitFor(() => expect(useAppStore.getState().screen).toBe('stock'));
    expect(fake.callsOf('list_stock')).toHaveLength(1);
  });
});

describe('the search', () => {
  const found = (stockId: string, sheet: Sheet): StockFit => ({
    found: { stock: stockId, sheet, placements: [['c0', at(10, 20, 90)]], utilization: 0.4213 },
    checked: [
      { stock: 'id-R-1', verdict: 'no_room' },
      { stock: stockId, verdict: 'fits' },
      { stock: 'id-S-9', verdict: 'unchecked' },
    ],
    copies: 1,
    stopped_early: false,
  });
  const pieces = [piece('R-1', { kind: 'remnant', w_mm: 500, l_mm: 500 }), piece('S-2'), piece('S-9', { w_mm: 3000, l_mm: 1500 })];

  it('sends the job to find_stock, and Stop stops it: the answer says it stopped early', async () => {
    job();
    useArrangeStore.getState().setOptions({ seconds: 30, turns: 'any' });
    await open(stock(pieces));
    const held = heldSearch();
    fireEvent.click(button('Find Stock'));
    await settle();
    const { doc } = useJobStore.getState();
    expect(fake.callsOf('find_stock')).toEqual([{ req: { preset: steel, instances: doc.instances, starts: [], options: { gather: 'bottom_left', turns: 'any', seconds: 30, sheets: 'as_needed', fill_holes: true, share_cuts: false } } }]);
    expect(box()!.textContent).toContain('Arranging on the pieces in stock, smallest first…');
    expect(within(row('S-2')).getByRole('button', { name: 'Use' }).hasAttribute('disabled')).toBe(true);

    fireEvent.click(button('Stop'));
    await settle();
    expect(fake.callsOf('cancel_arrange')).toHaveLength(1);
    held[0]({ found: null, checked: [{ stock: 'id-R-1', verdict: 'too_small' }, { stock: 'id-S-2', verdict: 'unchecked' }], copies: 2, stopped_early: true });
    await waitFor(() => expect(box()!.textContent).toContain('Stopped before every piece was tried.'));
    expect(within(row('R-1')).getByText('Too Small')).toBeTruthy();
    expect(row('S-2').querySelectorAll('.badge')).toHaveLength(0);
    expect(button('Find Again').disabled).toBe(false);
    expect(within(row('S-2')).getByRole('button', { name: 'Use' }).hasAttribute('disabled')).toBe(false);
  });

  it('stops a running search when the dialog closes', async () => {
    job();
    const { answer } = await open(stock(pieces));
    heldSearch();
    fireEvent.click(button('Find Stock'));
    await settle();
    fireEvent.click(button('Cancel'));
    expect(await answer).toBeNull();
    await waitFor(() => expect(fake.callsOf('cancel_arrange')).toHaveLength(1));
  });

  it('offers the piece found for one copy and answers it with its placements', async () => {
    job({}, 1);
    const { answer } = await open(stock(pieces));
    const sheet = { w_mm: 2000, l_mm: 1000, label: 'S-2' };
    fake.answer('find_stock', found('id-S-2', sheet));
    fireEvent.click(button('Find Stock'));
    await screen.findByRole('button', { name: 'Use S-2 and Arrange' });
    expect(box()!.className).toBe('find-box find-box--ok');
    expect(box()!.textContent).toContain('S-2 takes all 1 copy, 42% used.');
    expect(within(row('S-2')).getByText('Fits')).toBeTruthy();
    expect(within(row('R-1')).getByText("Didn't Fit")).toBeTruthy();
    expect(dialog().textContent).toContain("Didn't fit means a quick arrange left copies off. A longer Arrange on it might still fit them.");
    fireEvent.click(button('Use S-2 and Arrange'));
    const pick: StockPick | null = await answer;
    expect(pick).toEqual({ item: pieces[1], sheet, placements: [['c0', at(10, 20, 90)]] });
    expect(fake.callsOf('cancel_arrange')).toEqual([]);
  });

  it('says when nothing takes every copy, and shows a refused search in the box', async () => {
    job({}, 1);
    await open(stock(pieces));
    fake.answer('find_stock', { found: null, checked: [], copies: 1, stopped_early: false });
    fireEvent.click(button('Find Stock'));
    await waitFor(() => expect(box()!.textContent).toContain('Nothing in stock takes all 1 copy on one piece.'));
    fake.fail('find_stock', { kind: 'busy', message: 'Arrange is already running.' });
    fireEvent.click(button('Find Again'));
    await waitFor(() => expect(box()!.textContent).toContain('Arrange is already running.'));
    expect(button('Find Stock').disabled).toBe(false);
  });
});

describe("a row's Use", () => {
  it('answers the piece with the sheet stock_piece gives; a failure stays in the dialog', async () => {
    job();
    const item = piece('S-2');
    const { answer } = await open(stock([item]));
    fake.fail('stock_piece', { kind: 'not_found', message: 'That piece is no longer in stock.' });
    fireEvent.click(within(row('S-2')).getByRole('button', { name: 'Use' }));
    await waitFor(() => expect(box()!.textContent).toContain('That piece is no longer in stock.'));

    const sheet = { w_mm: 2000, l_mm: 1000, label: 'S-2', cut: [] };
    fake.answer('stock_piece', { item, sheet, cuts: [] } satisfies StockPiece);
    fireEvent.click(within(row('S-2')).getByRole('button', { name: 'Use' }));
    expect(await answer).toEqual({ item, sheet, placements: null });
    expect(fake.callsOf('stock_piece').at(-1)).toEqual({ id: item.id });
  });

  it('shows a failure in a callout without a preset', async () => {
    job({ preset: null });
    await open(stock([piece('S-2')]));
    fake.fail('stock_piece', { kind: 'not_found', message: 'That piece is no longer in stock.' });
    fireEvent.click(within(row('S-2')).getByRole('button', { name: 'Use' }));
    expect((await screen.findByRole('alert')).textContent).toBe('That piece is no longer in stock.');
  });
});

