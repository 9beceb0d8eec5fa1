import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { StrictMode } from 'react';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';

import type { CutRecord, Inventory, StockItem, StockPiece } from '../../app/forms';
import { initialAppState, useAppStore } from '../../app/app_store';
import { initialStockState, useStockStore } from '../../app/stock_store';
import { freshServices, machine } from '../../app/tests/boot_fixtures';
import { preset } from '../../job/tests/fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { TooltipProvider } from '../../controls/buttons';
import { useToastStore } from '../../job/toast_store';
import { nilJobId } from '../../lib/stock_queries';
import { StockScreen } from '../stock_screen';
import { bandArea, initialView, zoomView } from '../piece_map';

const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');
const recorded = (name: string) => JSON.parse(readFileSync(join(answers, name), 'utf8'));
/** The recorded inventory: S-0001 used, R-0001 (its remnant) in stock and reserved, one cut of 1 copy from S-0001. */
const inventory = (): Inventory => recorded('inventory.json');

const piece = (n: number, extra: Partial<StockItem> = {}): StockItem => ({
  ...inventory().items[0],
  id: `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`,
  label: `S-${String(n).padStart(4, '0')}`,
  status: 'in_stock',
  location: '',
  ...extra,
});

let fake: FakeApi;
beforeEach(() => {
  fake = freshServices();
  useAppStore.setState({ ...initialAppState(), status: 'ready', machine: machine('shop', { display_units: 'mm', stock_sizes: [] }) });
  useStockStore.setState(initialStockState());
  useToastStore.setState({ toasts: [] });
});
afterEach(cleanup);

async function mount(answer: Inventory | null = inventory()) {
  if (answer) fake.answer('list_stock', answer);
  render(
    <StrictMode>
      <TooltipProvider>
        <StockScreen />
      </TooltipProvider>
    </StrictMode>,
  );
  await act(async () => {});
}

const summary = () => document.querySelector('.stock-summary')?.textContent;
const labels = () => [...document.querySelectorAll('tbody .stock-label')].map((e) => e.textContent);
const field = (name: string) => screen.getByRole('textbox', { name }) as HTMLInputElement;
/** Types into a drafted input and leaves it, which commits the draft. */
function typeInto(name: string, text: string) {
  const input = field(name);
  act(() => input.focus());
  fireEvent.change(input, { target: { value: text } });
  act(() => input.blur());
}
const toasts = () => useToastStore.getState().toasts.map((t) => [t.kind, t.title, t.detail]);

describe('stock list', () => {
  it('loads on showing; the summary counts in-stock pieces, and the used ones once shown', async () => {
    await mount();
    expect(fake.callsOf('list_stock').length).toBeGreaterThan(0);
    expect(summary()).toBe('0 sheets and 1 remnant in stock');
    expect(labels()).toEqual(['R-0001']);
    fireEvent.click(screen.getByRole('switch'));
    expect(summary()).toBe('0 sheets and 1 remnant in stock, 1 used or scrapped');
    expect(labels()).toEqual(['S-0001', 'R-0001']);
    // The remnant's row names its parent and its reservation.
    const row = screen.getByText('R-0001').closest('tr')!;
    expect(row.textContent).toContain('From S-0001');
    expect(row.textContent).toContain('Reserved for Brackets by sam@example.com');
  });

  it('searches label, location, notes and material ignoring case; spaces match all', async () => {
    const inv = inventory();
    inv.items = [piece(1, { location: 'RACK B' }), piece(2, { notes: 'Heat 77' }), piece(3, { material: 'Aluminium' })];
    await mount(inv);
    const search = screen.getByRole('textbox', { name: 'Search stock' });
    const cases: [string, string[]][] = [
      ['rack b', ['S-0001']],
      ['heat', ['S-0002']],
      ['ALUM', ['S-0003']],
      ['s-000', ['S-0003', 'S-0001', 'S-0002']],
      ['   ', ['S-0003', 'S-0001', 'S-0002']],
    ];
    for (const [query, expected] of cases) {
      fireEvent.change(search, { target: { value: query } });
      expect(labels(), query).toEqual(expected);
    }
    fireEvent.change(search, { target: { value: 'nowhere' } });
    expect(screen.getByText('Nothing matches. Try another material or search.')).toBeTruthy();
  });

  it('leaves areas marked unusable out of the history, and them and remnants out of the parts cut', async () => {
    const inv = inventory();
    const sheet = piece(5);
    const cut = inv.history[0];
    const area: CutRecord = { ...cut, id: 'a0000000-0000-4000-8000-000000000001', job_id: nilJobId, job_name: 'Unavailable', stock: sheet.id, stock_label: sheet.label };
    inv.items.push(sheet);
    // The job's cut made a remnant: its rectangle ends the record's layout, and is no part.
    const layout = cut.layout!;
    const remnant = { name: 'R-0001 for the offcut', outline: [0, 0, 400, 0, 400, 300, 0, 300] };
    const withRemnant = { shapes: [...layout.shapes, remnant], copies: [...layout.copies, { shape: layout.shapes.length, x_mm: 800, y_mm: 600, rotation_deg: 0 }] };
    inv.history = [{ ...cut, stock: sheet.id, stock_label: sheet.label, layout: withRemnant }, area];
    await mount(inv);
    const row = screen.getByText('S-0005').closest('tr')!;
    expect(within(row).getByText('1 Part Cut')).toBeTruthy();
    fireEvent.click(screen.getByRole('radio', { name: 'Cut History' }));
    const rows = document.querySelectorAll('tbody tr');
    expect(rows).toHaveLength(1);
    expect(rows[0].textContent).toContain('Brackets');
    expect(rows[0].textContent).toContain('1 of 1');
    expect(rows[0].textContent).toContain('Bracket × 12');
  });

  it('shows a failed load above the lists and keeps what was loaded', async () => {
    await mount();
    fake.fail('list_stock', { kind: 'io', message: "Can't read the stock list." });
    await act(() => useStockStore.getState().load());
    expect(screen.getByRole('alert').textContent).toBe("Can't read the stock list.");
    expect(labels()).toEqual(['R-0001']);
  });

  it('shows the empty screen without stock, and nothing recorded in the history', async () => {
    await mount({ ...inventory(), items: [], history: [] });
    expect(screen.getByRole('heading', { name: 'No Stock Yet' })).toBeTruthy();
    fireEvent.click(screen.getByRole('radio', { name: 'Cut History' }));
    expect(screen.getByText(/Nothing is recorded as cut yet/)).toBeTruthy();
  });

  it('releases and takes back from a row; a failure is an error toast', async () => {
    await mount();
    fake.fail('release_stock', { kind: 'invalid', message: "That piece isn't in the stock list. Refresh the list and pick it again." });
    fireEvent.click(screen.getByRole('button', { name: 'Release' }));
    await waitFor(() => expect(toasts()).toEqual([['error', "Couldn't Release It", "That piece isn't in the stock list. Refresh the list and pick it again."]]));
    expect(fake.callsOf('release_stock')).toEqual([{ id: inventory().items[1].id }]);

    fireEvent.click(screen.getByRole('radio', { name: 'Cut History' }));
    fireEvent.click(screen.getByRole('button', { name: 'Take Back…' }));
    fireEvent.click(screen.getByRole('button', { name: 'Keep' }));
    fireEvent.click(screen.getByRole('button', { name: 'Take Back…' }));
    fake.answer('take_back_cuts', { ...inventory(), history: [] });
    fireEvent.click(screen.getByRole('button', { name: 'Take Back' }));
    await waitFor(() => expect(screen.getByText(/Nothing is recorded as cut yet/)).toBeTruthy());
    expect(fake.callsOf('take_back_cuts')).toEqual([{ records: [inventory().history[0].id] }]);
  });
});

describe('add sheets', () => {
  const added = (count: number): Inventory => {
    const inv = inventory();
    for (let n = 12; n < 12 + count; n++) inv.items.push(piece(n));
    return inv;
  };

  it('starts with mild steel, 6.35 mm and 1219.2 x 2438.4 mm and the typed fields shown without presets, stock or sizes', async () => {
    await mount({ ...inventory(), items: [], history: [] });
    fireEvent.click(screen.getAllByRole('button', { name: 'Add Sheets' })[0]);
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByRole('combobox', { name: 'Material' }).textContent).toContain('Other Material…');
    expect(within(dialog).getByRole('combobox', { name: 'Size' }).textContent).toContain('Custom Size…');
    expect([field('Material name').value, field('Thickness').value, field('Width').value, field('Length').value]).toEqual([
      'Mild steel',
      '6.35',
      '1219.2',
      '2438.4',
    ]);
  });

  it.each([
    [3, 'Added 3 Sheets', 'Labeled S-0012 to S-0014.', 'Add 3 Sheets'],
    [1, 'Added 1 Sheet', 'Labeled S-0012.', 'Add Sheet'],
  ])('adds %i with only the new-sheet keys and names the new labels', async (count, title, detail, button) => {
    useAppStore.setState({ presets: [{ preset: preset('stainless-3', 5, { material: ' Stainless ', thickness_mm: 3 }) }] });
    await mount();
    fireEvent.click(screen.getByRole('button', { name: 'Add Sheets' }));
    await screen.findByRole('dialog');
    // The first choice is the preset's material, so its typed fields are hidden.
    expect(screen.queryByRole('textbox', { name: 'Material name' })).toBeNull();
    for (let i = 1; i < count; i++) fireEvent.click(screen.getByRole('button', { name: 'More Sheets' }));
    fireEvent.change(field('Location'), { target: { value: 'Rack A' } });
    fake.answer('add_stock', added(count));
    fireEvent.click(screen.getByRole('button', { name: button }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const [call] = fake.callsOf('add_stock');
    expect(call).toEqual({ new: { material: 'Stainless', thickness_mm: 3, w_mm: 1219.2, l_mm: 2438.4, location: 'Rack A', notes: '' }, count });
    expect(toasts()).toEqual([['success', title, detail]]);
  });

  it('keeps the dialog with the native sentence when adding fails', async () => {
    await mount();
    fireEvent.click(screen.getByRole('button', { name: 'Add Sheets' }));
    await screen.findByRole('dialog');
    fake.fail('add_stock', { kind: 'invalid', message: 'Give the material.' });
    fireEvent.click(screen.getByRole('button', { name: 'Add Sheet' }));
    await waitFor(() => expect(within(screen.getByRole('dialog')).getByRole('alert').textContent).toBe('Give the material.'));
    // Any edit clears it.
    fireEvent.change(field('Notes'), { target: { value: 'x' } });
    expect(within(screen.getByRole('dialog')).queryByRole('alert')).toBeNull();
  });
});

describe('edit stock', () => {
  it('saves the edited piece, and removes only after the second word', async () => {
    await mount();
    fireEvent.click(screen.getByRole('button', { name: 'Edit R-0001' }));
    const dialog = await screen.findByRole('dialog');
    expect(dialog.querySelector('.modal__title')!.textContent).toBe('R-0001, Remnant');
    fireEvent.click(within(dialog).getByRole('radio', { name: 'Scrapped' }));
    fake.answer('update_stock', inventory());
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(fake.callsOf('update_stock')[0].item).toEqual({ ...inventory().items[1], status: 'scrapped' });

    fireEvent.click(screen.getByRole('button', { name: 'Edit R-0001' }));
    await screen.findByRole('dialog');
    fireEvent.click(screen.getByRole('button', { name: 'Remove…' }));
    expect(screen.getByText('Remove R-0001 from the list?')).toBeTruthy();
    fake.fail('remove_stock', { kind: 'invalid', message: 'That piece isn\'t in the stock list. Refresh the list and pick it again.' });
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    await waitFor(() => expect(within(screen.getByRole('dialog')).getByRole('alert').textContent).toContain("isn't in the stock list"));
    expect(fake.callsOf('remove_stock')).toEqual([{ id: inventory().items[1].id }]);
  });
});

describe('piece dialog', () => {
  const short = piece(7, { w_mm: 1000, l_mm: 200 });
  const pieceAnswer = (cuts: StockPiece['cuts'] = []): StockPiece => ({ item: short, sheet: { w_mm: 1000, l_mm: 200, label: null }, cuts });

  async function openPiece(answer: StockPiece) {
    const inv = inventory();
    inv.items.push(short);
    fake.answer('stock_piece', answer);
    await mount(inv);
    fireEvent.click(screen.getByText('S-0007'));
    await screen.findByRole('img', { name: 'S-0007 and the parts cut from it' });
  }

  it('starts a new area as long as a short piece and adds it; a refusal keeps the dialog', async () => {
    await openPiece(pieceAnswer());
    expect(screen.getByText('Nothing has been cut from this piece yet.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Mark Unavailable' }));
    expect([field('X from origin').value, field('Y from origin').value, field('Area width').value, field('Area length').value]).toEqual([
      '0',
      '0',
      '304.8',
      '200',
    ]);
    const refusal = `The area isn't on S-0007. Give it a size and put some of it on the piece.`;
    fake.fail('mark_unavailable', { kind: 'invalid', message: refusal });
    fireEvent.click(screen.getByRole('button', { name: 'Add Area' }));
    await waitFor(() => expect(within(screen.getByRole('dialog')).getByRole('alert').textContent).toBe(refusal));
    expect(fake.callsOf('mark_unavailable')).toEqual([{ piece: short.id, area: { min: { x: 0, y: 0 }, max: { x: 304.8, y: 200 } } }]);
    // A typed size past the piece is cut to it.
    typeInto('Area width', '5000');
    expect(field('Area width').value).toBe('1000');

    const marked = pieceAnswer([
      { record: 'r1', job_name: 'Unavailable', created: new Date().toISOString(), unavailable: true, copies: [{ copy: 0, name: 'Unavailable', outline: [0, 0, 1000, 0, 1000, 200, 0, 200] }] },
    ]);
    fake.answer('mark_unavailable', inventory()).answer('stock_piece', marked);
    const asked = fake.callsOf('stock_piece').length;
    fireEvent.click(screen.getByRole('button', { name: 'Add Area' }));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Add Area' })).toBeNull());
    // The piece is asked again after the change.
    expect(fake.callsOf('stock_piece')).toHaveLength(asked + 1);
    expect(screen.getByText('Cuts')).toBeTruthy();
  });

  it('edits a picked marked area, and goes on to the piece\'s details', async () => {
    const outline = [0, 0, 400, 0, 400, 100, 0, 100];
    await openPiece(
      pieceAnswer([{ record: 'area', job_name: 'Unavailable', created: new Date().toISOString(), unavailable: true, copies: [{ copy: 0, name: 'Unavailable', outline }] }]),
    );
    const polygon = document.querySelector('.piece-map__cut--unavailable')!;
    fireEvent.pointerDown(polygon, { pointerId: 1, button: 0 });
    fireEvent.pointerUp(polygon, { pointerId: 1, button: 0 });
    await screen.findByText('Unavailable Area');
    expect(field('Area width').value).toBe('400');
    const save = screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    typeInto('Area length', '150');
    expect(save.disabled).toBe(false);
    fake.fail('set_unavailable', { kind: 'invalid', message: 'S-0007 was cut again since, so that cut can\'t be changed or taken back.' });
    fireEvent.click(save);
    await waitFor(() => expect(within(screen.getByRole('dialog')).getByRole('alert').textContent).toContain('was cut again since'));
    expect(fake.callsOf('set_unavailable')).toEqual([{ record: 'area', area: { min: { x: 0, y: 0 }, max: { x: 400, y: 150 } } }]);
    // The failure kept the edit.
    expect(field('Area length').value).toBe('150');

    fake.answer('uncut_part', { ...inventory(), items: [...inventory().items, short] }).answer('stock_piece', pieceAnswer());
    fireEvent.click(within(screen.getByRole('region', { name: 'Unavailable Area' })).getByRole('button', { name: 'Remove' }));
    await screen.findByText('Nothing has been cut from this piece yet.');
    expect(fake.callsOf('uncut_part')).toEqual([{ record: 'area', copy: 0 }]);

    fireEvent.click(screen.getByRole('button', { name: 'Edit Details…' }));
    await waitFor(() => expect(screen.getByRole('dialog').querySelector('.modal__title')!.textContent).toBe('S-0007, Sheet'));
  });

  it('lists the cuts newest first and takes one back', async () => {
    const at = (h: number) => new Date(Date.now() - h * 3600_000).toISOString();
    const copy = (n: number) => ({ copy: n, name: 'Bracket', outline: [0, 0, 10, 0, 10, 10, 0, 10] });
    await openPiece(
      pieceAnswer([
        { record: 'old', job_name: 'Gussets', created: at(30), unavailable: false, copies: [copy(0)] },
        { record: 'new', job_name: 'Brackets', created: at(0.5), unavailable: false, copies: [copy(0), copy(1)] },
      ]),
    );
    const rows = [...document.querySelectorAll('.piece-cuts__row')].map((r) => r.textContent);
    expect(rows[0]).toMatch(/^Brackets 30 min ago, 2 parts/);
    expect(rows[1]).toMatch(/^Gussets .*, 1 part/);
    fireEvent.click(screen.getAllByRole('button', { name: 'Take Back…' })[0]);
    fake.answer('take_back_cuts', inventory()).answer('stock_piece', pieceAnswer());
    fireEvent.click(screen.getByRole('button', { name: 'Take Back' }));
    await screen.findByText('Nothing has been cut from this piece yet.');
    expect(fake.callsOf('take_back_cuts')).toEqual([{ records: ['new'] }]);
  });
});

describe('piece map view', () => {
  it('zooms about a point within 1/40 of the first width and the first width', () => {
    const first = initialView(1000, 500);
    expect(first).toEqual({ x: -30, y: -30, w: 1060, h: 560 });
    const inward = zoomView(first, { x: 500, y: 250 }, -200, first.w);
    expect(inward.w).toBeCloseTo(1060 * Math.exp(-0.3));
    // The point zoomed about stays where it was in the view.
    expect((500 - inward.x) / inward.w).toBeCloseTo((500 - first.x) / first.w);
    expect(zoomView(first, { x: 0, y: 0 }, 500, first.w).w).toBe(1060);
    expect(zoomView(first, { x: 0, y: 0 }, -100000, first.w).w).toBeCloseTo(1060 / 40);
  });

  it.each([
    ['a band inside', { x: 10, y: 10 }, { x: 110, y: 60 }, { min: { x: 10, y: 10 }, max: { x: 110, y: 60 } }],
    ['a band dragged backwards and past the piece', { x: 1200, y: 600 }, { x: 900, y: 400 }, { min: { x: 900, y: 400 }, max: { x: 1000, y: 500 } }],
    ['a band 0.5 mm wide', { x: 10, y: 10 }, { x: 10.5, y: 300 }, null],
    ['a band 1 mm long', { x: 10, y: 10 }, { x: 300, y: 11 }, null],
  ])('makes %s into its area', (_, a, b, area) => {
    expect(bandArea(a, b, 1000, 500)).toEqual(area);
  });
});
