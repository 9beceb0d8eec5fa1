import { afterEach, describe, expect, it, vi } from 'vitest';
import { commandApi, errorKind, errorMessage, inApp, invokeCommand, toAppError, TorvaneError } from '../bridge';
import { fakeApi } from './fake_api';

afterEach(() => vi.unstubAllGlobals());

describe('toAppError', () => {
  const cases: [string, unknown, string, string][] = [
    ['an app error keeps both', { kind: 'busy', message: 'Arrange is already running.' }, 'busy', 'Arrange is already running.'],
    ['a bare text keeps its text', 'Command x not found', 'internal', 'Command x not found'],
    ['a number', 7, 'internal', 'Something went wrong.'],
    ['null', null, 'internal', 'Something went wrong.'],
    ['undefined', undefined, 'internal', 'Something went wrong.'],
    ['an empty object', {}, 'internal', 'Something went wrong.'],
    ['a kind that is no text', { kind: 3, message: 'x' }, 'internal', 'Something went wrong.'],
    ['a message that is no text', { kind: 'io', message: 5 }, 'internal', 'Something went wrong.'],
    ['a script error', new TypeError('Failed to fetch'), 'internal', 'Failed to fetch'],
  ];
  it.each(cases)('%s', (_, value, kind, message) => {
    const e = toAppError(value);
    expect(e).toBeInstanceOf(TorvaneError);
    expect(e).toBeInstanceOf(Error);
    expect(e.name).toBe('TorvaneError');
    expect([e.kind, e.message]).toEqual([kind, message]);
    expect([errorKind(value), errorMessage(value)]).toEqual([kind, message]);
  });

  it('gives a TorvaneError back as itself', () => {
    const e = new TorvaneError('locked', 'Admin mode is locked. Unlock it with the admin PIN first.');
    expect(toAppError(e)).toBe(e);
  });
});

describe('outside the app window', () => {
  it('fails every call at once and sends nothing', async () => {
    const fetch = vi.fn();
    const source = vi.fn();
    vi.stubGlobal('fetch', fetch);
    vi.stubGlobal('EventSource', source);
    expect(inApp).toBe(false);
    for (const call of [() => commandApi.bootstrap(), () => invokeCommand('diagnostics')]) {
      const e = await call().catch((x: unknown) => x);
      expect(e).toBeInstanceOf(TorvaneError);
      expect(e).toMatchObject({ kind: 'internal', message: 'Torvane has to run in its own app window.' });
    }
    const update = await commandApi.installUpdate('https://x/latest.json', () => {}).catch((x: unknown) => x);
    expect(update).toMatchObject({ kind: 'internal', message: 'Updates install only in the Torvane app.' });
    expect(fetch).not.toHaveBeenCalled();
    expect(source).not.toHaveBeenCalled();
  });

  it('fails the update before any channel is made, whatever the invoker', async () => {
    const fake = fakeApi({ inApp: false });
    const progress = vi.fn();
    await expect(fake.api.installUpdate('u', progress)).rejects.toMatchObject({
      message: 'Updates install only in the Torvane app.',
    });
    expect(fake.calls).toEqual([]);
  });
});

describe('commandApi', () => {
  it('sends exactly the argument keys of resolveImport', async () => {
    const fake = fakeApi();
    await fake.api.resolveImport('p1', 'mm', true);
    expect(fake.calls).toEqual([{ command: 'resolve_import', args: { pending_id: 'p1', units: 'mm', accept: true } }]);
  });

  // Each method, its command and its argument keys in parameter order.
  const table: [string, string, string[]][] = [
    ['bootstrap', 'bootstrap', []],
    ['setPin', 'set_pin', ['pin']],
    ['unlock', 'unlock', ['pin']],
    ['lock', 'lock', []],
    ['changePin', 'change_pin', ['current', 'new']],
    ['removePin', 'remove_pin', ['current']],
    ['saveMachine', 'save_machine', ['machine']],
    ['testFolder', 'test_folder', ['path']],
    ['getCosts', 'get_costs', []],
    ['saveCosts', 'save_costs', ['rates']],
    ['savePreset', 'save_preset', ['preset']],
    ['deletePreset', 'delete_preset', ['id']],
    ['copyPreset', 'copy_preset', ['id', 'machine']],
    ['importPresets', 'import_presets', ['path']],
    ['exportPresets', 'export_presets', ['path', 'ids']],
    ['readToolLibrary', 'read_tool_library', ['path', 'fill']],
    ['savePresets', 'save_presets', ['presets']],
    ['importFiles', 'import_files', ['paths']],
    ['resolveImport', 'resolve_import', ['pending_id', 'units', 'accept']],
    ['editPart', 'edit_part', ['id', 'edit']],
    ['checkLayout', 'check_layout', ['layout']],
    ['checkMoving', 'check_moving', ['moving', 'rigid']],
    ['generate', 'generate', ['req']],
    ['exportGcode', 'export_gcode', ['path']],
    ['exportDrawings', 'export_drawings', ['path', 'req']],
    ['sendToTable', 'send_to_table', []],
    ['ejectDrive', 'eject_drive', ['root']],
    ['readPostFile', 'read_post_file', ['path']],
    ['exportPost', 'export_post', ['path', 'post']],
    ['openWebsite', 'open_website', ['page']],
    ['installUpdate', 'install_update', ['url']],
    ['switchMachine', 'switch_machine', ['id']],
    ['addMachine', 'add_machine', ['machine']],
    ['removeMachine', 'remove_machine', ['id']],
    ['aiPrompt', 'ai_prompt', ['scope', 'base']],
    ['aiRead', 'ai_read', ['scope', 'text', 'base']],
    ['aiReadFile', 'ai_read_file', ['scope', 'path', 'base']],
    ['sampleGcode', 'sample_gcode', ['machine', 'preset']],
    ['kerfFromCoupon', 'kerf_from_coupon', ['cut_with_mm', 'readings']],
    ['couponJob', 'coupon_job', ['preset', 'sheet']],
    ['bevelFromCoupon', 'bevel_from_coupon', ['preset', 'angle_deg', 'readings']],
    ['bevelCouponJob', 'bevel_coupon_job', ['preset', 'sheet', 'angle_deg']],
    ['saveJob', 'save_job', ['path', 'doc']],
    ['openJob', 'open_job', ['path']],
    ['autosaveJob', 'autosave_job', ['doc']],
    ['discardAutosave', 'discard_autosave', ['id']],
    ['recoverJob', 'recover_job', ['id']],
    ['recentJobs', 'recent_jobs', []],
    ['forgetRecent', 'forget_recent', ['path']],
    ['diagnostics', 'diagnostics', []],
    ['takeOpened', 'take_opened', []],
    ['reportUiError', 'report_ui_error', ['message']],
    ['arrange', 'arrange', ['req']],
    ['cancelArrange', 'cancel_arrange', []],
    ['listStock', 'list_stock', []],
    ['setAccount', 'set_account', ['company', 'access_token']],
    ['syncJoin', 'sync_join', ['company']],
    ['syncOutbox', 'sync_outbox', []],
    ['syncPushed', 'sync_pushed', ['sent', 'answers']],
    ['syncApply', 'sync_apply', ['records']],
    ['syncCursor', 'sync_cursor', []],
    ['syncClock', 'sync_clock', ['service_time']],
    ['syncLabelNeeds', 'sync_label_needs', []],
    ['syncTakeLabels', 'sync_take_labels', ['kind', 'start', 'count']],
    ['syncForget', 'sync_forget', []],
    ['syncInfo', 'sync_info', []],
    ['shareMachine', 'share_machine', ['on']],
    ['useCompanyMachine', 'use_company_machine', ['id']],
    ['addStock', 'add_stock', ['new', 'count']],
    ['updateStock', 'update_stock', ['item']],
    ['removeStock', 'remove_stock', ['id']],
    ['recordSend', 'record_send', ['req']],
    ['markCut', 'mark_cut', ['req']],
    ['takeBackCuts', 'take_back_cuts', ['records']],
    ['uncutPart', 'uncut_part', ['record', 'copy']],
    ['markUnavailable', 'mark_unavailable', ['piece', 'area']],
    ['setUnavailable', 'set_unavailable', ['record', 'area']],
    ['reserveStock', 'reserve_stock', ['req']],
    ['releaseStock', 'release_stock', ['id']],
    ['stockPiece', 'stock_piece', ['id']],
    ['findStock', 'find_stock', ['req']],
  ];
  // The channel methods take their callback last; it never becomes an argument.
  const withProgress = new Set(['installUpdate', 'arrange']);

  it('has a method for each command and no other', () => {
    expect(Object.keys(fakeApi().api).sort()).toEqual(table.map(([m]) => m).sort());
  });

  it.each(table)('%s calls %s with its keys in parameter order', async (method, command, keys) => {
    const fake = fakeApi();
    const params: unknown[] = keys.map((k, i) => ({ param: i, key: k }));
    if (withProgress.has(method)) params.push(() => {});
    await (fake.api as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>)[method](...params);
    expect(fake.calls).toHaveLength(1);
    expect(fake.calls[0].command).toBe(command);
    expect(Object.keys(fake.calls[0].args)).toEqual(keys);
    keys.forEach((k, i) => expect(fake.calls[0].args[k]).toEqual({ param: i, key: k }));
  });

  it('passes progress messages to the callback and the answer back', async () => {
    const fake = fakeApi().answerWith('arrange', (_, progress) => {
      progress?.({ placed: 1, total: 2, utilization: 0.1, elapsed_s: 0.5 });
      return { placements: [], utilization: 0.1, unplaced: 1, stopped_early: false, warning: null };
    });
    const seen: unknown[] = [];
    const result = await fake.api.arrange({} as never, (p) => seen.push(p));
    expect(seen).toEqual([{ placed: 1, total: 2, utilization: 0.1, elapsed_s: 0.5 }]);
    expect(result.unplaced).toBe(1);
  });

  it('turns every failure into a TorvaneError', async () => {
    const fake = fakeApi()
      .fail('arrange', { kind: 'busy', message: 'Arrange is already running.' })
      .fail('diagnostics', 'Command diagnostics failed');
    await expect(fake.api.arrange({} as never, () => {})).rejects.toMatchObject({
      name: 'TorvaneError',
      kind: 'busy',
      message: 'Arrange is already running.',
    });
    const e = await fake.api.diagnostics().catch((x: unknown) => x);
    expect(e).toBeInstanceOf(TorvaneError);
    expect(e).toMatchObject({ kind: 'internal', message: 'Command diagnostics failed' });
  });
});
