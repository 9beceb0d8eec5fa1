import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CutRecord, CutsRecorded, GenerateResult, Inventory, SentFiles, StockItem } from '../../app/forms';
import { initialAppState, useAppStore } from '../../app/app_store';
import { initialStockState, useStockStore } from '../../app/stock_store';
import { resetScreens } from '../../app/screens';
import { bootstrap, freshServices } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { registerDialog, unregisterDialog, useDialogQueue } from '../dialog_queue';
import { useToastStore } from '../toast_store';
import { initialViewState, useViewStore } from '../view_store';
import { useResultStore } from '../result_store';
import { useJobStore } from '../job_store';
import { exportDrawing, markAsCut, outputSummary, pickStock, recordSentJob, sendJobToTable, undoRecordedSend } from '../output_actions';
import { answerNext, part, preset, sheet, sheetResult } from './fixtures';

// The recorded answers: the files sent, the stock (a sheet, a remnant cut
// from it and its cut record) and the cuts recorded; the tests' pieces and
// records are the recorded ones with their own ids, dates and states.
const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');
const recorded = <T>(name: string): T => JSON.parse(readFileSync(join(answers, name), 'utf8')) as T;
const sentFiles = recorded<SentFiles>('sent_files.json');
const recordedStock = recorded<Inventory>('inventory.json');
const cutsRecorded = recorded<CutsRecorded>('cuts_recorded.json');

const jobId = () => useJobStore.getState().id;
const day = 24 * 3600_000;
const piece = (id: string, label: string, extra: Partial<StockItem> = {}): StockItem => ({
  ...recordedStock.items[0],
  id,
  label,
  material: 'Steel',
  thickness_mm: 10,
  w_mm: 3000,
  l_mm: 1500,
  status: 'in_stock',
  ...extra,
});
const record = (id: string, created: Date, stock: string | null, label = '', copies = 1): CutRecord => ({
  ...cutsRecorded.recorded.records[0],
  id,
  job_id: jobId(),
  job_name: 'Brackets',
  sheet_index: 0,
  sheet_count: 1,
  stock,
  stock_label: label,
  preset_name: 'steel-10',
  material: 'Steel',
  thickness_mm: 10,
  parts: [{ name: 'a', count: copies }],
  remnants: [],
  layout: { shapes: [], copies: Array.from({ length: copies }, () => ({ shape: 0, x_mm: 0, y_mm: 0, rotation_deg: 0 })) },
  batch: `${id}-batch`,
  created: created.toISOString(),
  updated: created.toISOString(),
});
const inventory = (items: StockItem[], history: CutRecord[] = []): Inventory => ({ ...recordedStock, items, history });

let fake: FakeApi;
beforeEach(() => {
  fake = freshServices();
  useAppStore.setState({ ...initialAppState(), machine: bootstrap().machine, stockWarning: true, admin: false });
  useStockStore.setState(initialStockState());
  useDialogQueue.setState({ queue: [] });
  useToastStore.setState({ toasts: [] });
  useViewStore.setState(initialViewState());
  resetScreens();
  const job = useJobStore.getState();
  job.newJob(preset(), sheet);
  job.addParts([part('a')]);
  const id = useJobStore.getState().doc.instances[0].id;
  useJobStore.getState().setPlacements([{ id, placed: { x_mm: 100, y_mm: 100, rotation_deg: 0, mirrored: false, sheet: 0 } }]);
  const result: GenerateResult = { sheets: [sheetResult()], file_name: 'Brackets.nc', hot_folder: '/table', cost: null };
  useResultStore.getState().setResult(result, useJobStore.getState().revision);
});

const toasts = () => useToastStore.getState().toasts.map((t) => [t.kind, t.title, t.detail]);


const recordedAnswer = (inv: Inventory, records: CutRecord[], replaced: boolean): CutsRecorded => ({ ...cutsRecorded, inventory: inv, recorded: { records, replaced } });

describe('send to the table', () => {
  it('asks about a job not cut from stock while the shop keeps stock, and sends only on yes', async () => {
    const inv = inventory([piece('s1', 'S-1')]);
    fake.answer('list_stock', inv).answer('send_to_table', { ...sentFiles, drive: null, files: 1 });
    fake.answer('record_send', recordedAnswer(inv, [record('r1', new Date(), null)], false));
    const no = sendJobToTable();
    const props = await answerNext('confirm', false);
    await no;
    expect(props).toMatchObject({ title: 'Not Cut From Stock', confirm: 'Send Anyway', cancel: 'Cancel' });
    expect(fake.callsOf('send_to_table')).toEqual([]);
    const yes = sendJobToTable();
    await answerNext('confirm', true);
    await yes;
    expect(fake.callsOf('send_to_table')).toHaveLength(1);
    expect(fake.callsOf('record_send')).toHaveLength(1);
  });

  it('asks nothing and records nothing with an empty inventory, and asks nothing with the warning off', async () => {
    fake.answer('list_stock', inventory([])).answer('send_to_table', { ...sentFiles, drive: null, files: 1 });
    await sendJobToTable();
    expect(useDialogQueue.getState().queue).toEqual([]);
    expect(fake.callsOf('record_send')).toEqual([]);
    expect(toasts()).toEqual([['success', 'Sent to the Table', 'Bracket__mild-steel-6mm__sheet-1-of-3.nc']]);
    useAppStore.setState({ stockWarning: false });
    fake.answer('list_stock', inventory([piece('s1', 'S-1')]));
    const loads = fake.callsOf('list_stock').length;
    const sent = sendJobToTable();
    await new Promise((r) => setTimeout(r, 0));
    expect(useDialogQueue.getState().queue).toEqual([]);
    fake.answer('record_send', recordedAnswer(inventory([piece('s1', 'S-1')]), [], false));
    await sent;
    expect(fake.callsOf('list_stock').length).toBe(loads + 1);
  });

  it('opens "Export Successful" with the drive for a three-sheet answer with a drive', async () => {
    fake.answer('list_stock', inventory([]));
    expect(outputSummary(sentFiles)).toBe('3 files, one per sheet');
    fake.answer('send_to_table', sentFiles);
    const sent = sendJobToTable();
    const props = await answerNext('written', undefined);
    await sent;
    expect(props).toEqual({ title: 'Sent to the Table', file: '3 files, one per sheet', drive: { root: '/media/u/TABLE', label: 'TABLE' } });
  });

  it("opens Can't Reach the Table: Open Settings in admin mode, only OK otherwise", async () => {
    fake.fail('send_to_table', { kind: 'unreachable', message: 'The table folder /table is not there.' });
    useAppStore.setState({ stockWarning: false, admin: true, screen: 'workspace' });
    const admin = sendJobToTable();
    const asked = await answerNext('confirm', true);
    await admin;
    expect(asked).toEqual({ title: "Can't Reach the Table", message: 'The table folder /table is not there.', confirm: 'Open Settings', cancel: 'Close' });
    expect([useAppStore.getState().screen, useAppStore.getState().settingsTab]).toEqual(['settings', 'machine']);
    useAppStore.setState({ admin: false });
    const member = sendJobToTable();
    expect(await answerNext('confirm', true)).toMatchObject({ confirm: 'OK', cancel: null });
    await member;
    expect(fake.callsOf('record_send')).toEqual([]);
  });
});

describe('recording a send', () => {
  beforeEach(() => useAppStore.setState({ stockWarning: false }));

  it('replaces a same-day send silently', async () => {
    useJobStore.setState((s) => ({ doc: { ...s.doc, stock: 's1' } }));
    const inv = inventory([piece('s1', 'S-1')], [record('old', new Date(Date.now() - 60_000), 's1', 'S-1')]);
    fake.answer('list_stock', inv).answer('record_send', recordedAnswer(inv, [record('new', new Date(), 's1', 'S-1')], true));
    await recordSentJob();
    expect((fake.callsOf('record_send')[0].req as { replace: boolean }).replace).toBe(true);
    expect(useToastStore.getState().toasts[0].detail!.startsWith('Replaced the earlier send. ')).toBe(true);
  });

  it('asks about a stock job sent again on another day; "add" records another batch', async () => {
    useJobStore.setState((s) => ({ doc: { ...s.doc, stock: 's1' } }));
    const inv = inventory([piece('s1', 'S-1')], [record('old', new Date(Date.now() - 3 * day), 's1', 'S-1')]);
    fake.answer('list_stock', inv).answer('record_send', recordedAnswer(inv, [record('new', new Date(), 's1', 'S-1')], false));
    const done = recordSentJob();
    const props = await answerNext('send-again', 'add');
    await done;
    expect(props.pieces).toBe('S-1');
    expect((fake.callsOf('record_send')[0].req as { replace: boolean }).replace).toBe(false);
  });

  it('adds a sheet that already shows the piece recorded cuts without asking', async () => {
    useJobStore.setState((s) => ({ doc: { ...s.doc, stock: 's1', sheet: { ...sheet, cut: [[0, 0, 1, 0, 1, 1]] } } }));
    const inv = inventory([piece('s1', 'S-1')], [record('old', new Date(Date.now() - 3 * day), 's1', 'S-1')]);
    fake.answer('list_stock', inv).answer('record_send', recordedAnswer(inv, [], false));
    await recordSentJob();
    expect(useDialogQueue.getState().queue).toEqual([]);
    expect((fake.callsOf('record_send')[0].req as { replace: boolean }).replace).toBe(false);
  });

  it('asks about a job not from stock sent again the next day; "add" keeps two batches', async () => {
    const yesterday = record('old', new Date(Date.now() - day), null);
    const before = inventory([piece('s1', 'S-1')], [yesterday]);
    const after = inventory([piece('s1', 'S-1')], [yesterday, record('new', new Date(), null)]);
    fake.answer('list_stock', before).answer('record_send', recordedAnswer(after, [record('new', new Date(), null)], false));
    const done = recordSentJob();
    const props = await answerNext('send-again', 'add');
    await done;
    expect(props.pieces).toBe('');
    expect((fake.callsOf('record_send')[0].req as { replace: boolean }).replace).toBe(false);
    expect(new Set(useStockStore.getState().inventory!.history.map((r) => r.batch)).size).toBe(2);
    expect(toasts()).toEqual([['success', 'Recorded as Cut', 'In the cut history, not from stock.']]);
  });

  it('takes the cut back from the toast, and says so when it cannot', async () => {
    const inv = inventory([piece('s1', 'S-1')]);
    const made = [record('r1', new Date(), 's1', 'S-1'), record('r2', new Date(), 's1', 'S-1')];
    fake.answer('list_stock', inv).answer('record_send', recordedAnswer(inv, made, false)).answer('take_back_cuts', inv);
    await recordSentJob();
    const t = useToastStore.getState().toasts[0];
    expect([t.title, t.action?.label]).toEqual(['Recorded as Cut', 'Undo']);
    t.action!.run();
    await new Promise((r) => setTimeout(r, 0));
    expect(fake.callsOf('take_back_cuts')).toEqual([{ records: ['r1', 'r2'] }]);
    expect(toasts().at(-1)).toEqual(['info', 'Cut Taken Back', 'The stock is as it was before the send.']);
    fake.fail('take_back_cuts', { kind: 'not_found', message: 'That cut record is gone.' });
    await undoRecordedSend({ records: made, replaced: false });
    expect(toasts().at(-1)).toEqual(['error', "Couldn't Take the Cut Back", 'That cut record is gone.']);
  });
});

describe('drawings, marking and stock pieces', () => {
  it('asks for the sheet first, offers the job name and records no cut', async () => {
    const doc = useJobStore.getState().doc;
    useJobStore.setState({ doc: { ...doc, sheet: null } });
    await exportDrawing('svg');
    expect(toasts()).toEqual([['error', 'Pick the sheet first.', null]]);
    useJobStore.setState({ doc: { ...doc, name: 'Brackets' } });
    const asked: (string | undefined)[] = [];
    vi.stubGlobal('prompt', (_: string, d?: string) => (asked.push(d), '/out/Brackets.svg'));
    fake.answer('export_drawings', { path: '/out/Brackets.svg', files: 1, drive: null });
    await exportDrawing('svg');
    expect(asked).toEqual(['Brackets.svg']);
    expect(fake.callsOf('export_drawings')[0]).toMatchObject({ path: '/out/Brackets.svg', req: { format: 'svg' } });
    expect(toasts().at(-1)).toEqual(['success', 'SVG Exported', 'Brackets.svg']);
    expect(fake.callsOf('record_send')).toEqual([]);
  });

  it('opens Mark as Cut for the last sheet when a later one is shown', async () => {
    registerDialog('mark-cut', () => null);
    useJobStore.getState().addParts([part('b')]);
    const [a, b] = useJobStore.getState().doc.instances.map((i) => i.id);
    const at = (n: number) => ({ x_mm: 100, y_mm: 100, rotation_deg: 0, mirrored: false, sheet: n });
    useJobStore.getState().setPlacements([{ id: a, placed: at(1) }, { id: b, placed: at(0) }]);
    useViewStore.setState({ sheet: 3 });
    fake.answer('list_stock', inventory([]));
    const open = markAsCut();
    expect(await answerNext('mark-cut', undefined)).toEqual({ sheet: 1 });
    await open;
    unregisterDialog('mark-cut');
  });

  it('asks before taking a piece reserved for another job, then reserves it', async () => {
    registerDialog('stock-picker', () => null);
    const reserved = piece('s2', 'S-2', { reserved: { job_id: 'other', job_name: 'Gates', by: 'Ana', at: 't' } });
    fake.answer('list_stock', inventory([reserved])).answer('reserve_stock', inventory([reserved]));
    const picked = pickStock();
    await answerNext('stock-picker', { item: reserved, sheet: { w_mm: 3000, l_mm: 1500, label: 'S-2' }, placements: null });
    const asked = await answerNext('confirm', true);
    await picked;
    expect(asked).toEqual({ title: 'Take S-2?', message: 'Reserved for Gates by Ana. Taking it moves the reservation to this job.', confirm: 'Take It' });
    await new Promise((r) => setTimeout(r, 0));
    expect(fake.callsOf('reserve_stock')).toEqual([{ req: { id: 's2', job_id: jobId(), job_name: useJobStore.getState().doc.name, by: '' } }]);
    expect(useJobStore.getState().doc.stock).toBe('s2');
    unregisterDialog('stock-picker');
  });
});
