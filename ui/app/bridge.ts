// The command bridge: the single road from the page to the native commands.
// Every failure becomes a TorvaneError {kind, message}; outside the app window
// every call fails at once; `commandApi` has one method per command, passing
// its positional parameters under the command's argument keys and nothing else.
import type * as F from './forms';
import { inApp as shellInApp, invoke, makeChannel } from '../shell/transport';

export class TorvaneError extends Error {
  readonly kind: string;
  constructor(kind: string, message: string) {
    super(message);
    this.name = 'TorvaneError';
    this.kind = kind;
  }
}

const fallbackMessage = 'Something went wrong.';

/** Turns anything thrown into the page's error value. */
export function toAppError(value: unknown): TorvaneError {
  if (value instanceof TorvaneError) return value;
  if (typeof value === 'object' && value !== null) {
    const v = value as { kind?: unknown; message?: unknown };
    if (typeof v.kind === 'string' && typeof v.message === 'string') return new TorvaneError(v.kind, v.message);
  }
  if (value instanceof Error) return new TorvaneError('internal', value.message);
  return new TorvaneError('internal', typeof value === 'string' ? value : fallbackMessage);
}

export function errorMessage(value: unknown): string {
  return toAppError(value).message;
}

export function errorKind(value: unknown): string {
  return toAppError(value).kind;
}

/** Whether the page runs inside the program's window; fixed when the script loads. */
export const inApp: boolean = shellInApp;

export const notInAppMessage = 'Torvane has to run in its own app window.';
export const updateNotInAppMessage = 'Updates install only in the Torvane app.';

export type Args = Record<string, unknown>;

/**
 * What commandApi calls: a command by name with its arguments; with a
 * progress callback the invoker makes the channel and adds it as `on_progress`.
 */
export type Invoker = (name: string, args: Args, progress?: (message: unknown) => void) => Promise<unknown>;

async function invokeInApp(name: string, args: Args, progress?: (message: unknown) => void): Promise<unknown> {
  if (!inApp) throw new TorvaneError('internal', notInAppMessage);
  try {
    if (!progress) return await invoke(name, args);
    const channel = makeChannel(progress);
    return await invoke(name, { ...args, on_progress: channel.id }, [channel]);
  } catch (e) {
    throw toAppError(e);
  }
}

/** Calls one command; `args` keyed by its argument names in lower snake case. */
export function invokeCommand<T = unknown>(name: string, args: Args = {}): Promise<T> {
  return invokeInApp(name, args) as Promise<T>;
}

export function makeCommandApi(invoker: Invoker, runsInApp: boolean) {
  const call = async <T>(name: string, args: Args = {}): Promise<T> => {
    try {
      return (await invoker(name, args)) as T;
    } catch (e) {
      throw toAppError(e);
    }
  };
  return {
    bootstrap: () => call<F.BootstrapInfo>('bootstrap'),
    setPin: (pin: string) => call<null>('set_pin', { pin }),
    unlock: (pin: string) => call<boolean>('unlock', { pin }),
    lock: () => call<null>('lock'),
    changePin: (current: string, next: string) => call<null>('change_pin', { current, new: next }),
    removePin: (current: string) => call<null>('remove_pin', { current }),
    saveMachine: (machine: F.MachineProfile) => call<F.MachineProfile>('save_machine', { machine }),
    testFolder: (path: string) => call<null>('test_folder', { path }),
    getCosts: () => call<F.CostsAnswer>('get_costs'),
    saveCosts: (rates: F.CostRates) => call<F.CostsAnswer>('save_costs', { rates }),
    savePreset: (preset: F.ProcessPreset) => call<F.PresetSaved>('save_preset', { preset }),
    deletePreset: (id: string) => call<F.PresetDeleted>('delete_preset', { id }),
    copyPreset: (id: string, machine: string) => call<F.PresetCopied>('copy_preset', { id, machine }),
    importPresets: (path: string) => call<F.PresetsSaved>('import_presets', { path }),
    exportPresets: (path: string, ids: string[]) => call<null>('export_presets', { path, ids }),
    readToolLibrary: (path: string, fill: F.ImportFill) => call<F.ToolLibrary>('read_tool_library', { path, fill }),
    savePresets: (presets: F.ProcessPreset[]) => call<F.PresetsSaved>('save_presets', { presets }),
    importFiles: (paths: string[]) => call<F.ImportOutcome[]>('import_files', { paths }),
    resolveImport: (pending_id: string, units: 'in' | 'mm' | null, accept: boolean) =>
      call<F.ImportOutcome>('resolve_import', { pending_id, units, accept }),
    editPart: (id: string, edit: F.PartEdit) => call<F.PartInfo>('edit_part', { id, edit }),
    checkLayout: (layout: F.LayoutDto) => call<F.LayoutConflict[]>('check_layout', { layout }),
    checkMoving: (moving: F.Instance[], rigid: boolean) => call<F.LayoutConflict[]>('check_moving', { moving, rigid }),
    generate: (req: F.GenerateRequest) => call<F.GenerateResult>('generate', { req }),
    exportGcode: (path: string) => call<F.SentFiles>('export_gcode', { path }),
    exportDrawings: (path: string, req: F.DrawingRequest) => call<F.SentFiles>('export_drawings', { path, req }),
    sendToTable: () => call<F.SentFiles>('send_to_table'),
    ejectDrive: (root: string) => call<null>('eject_drive', { root }),
    readPostFile: (path: string) => call<F.PostFile>('read_post_file', { path }),
    exportPost: (path: string, post: F.PostConfig) => call<null>('export_post', { path, post }),
    openWebsite: (page: F.WebsitePage) => call<null>('open_website', { page }),
    installUpdate: async (url: string, onProgress: (fraction: number) => void): Promise<null> => {
      if (!runsInApp) throw new TorvaneError('internal', updateNotInAppMessage);
      try {
        return (await invoker('install_update', { url }, (m) => onProgress(m as number))) as null;
      } catch (e) {
        throw toAppError(e);
      }
    },
    switchMachine: (id: string) => call<F.MachineList>('switch_machine', { id }),
    addMachine: (machine: F.MachineProfile) => call<F.MachineList>('add_machine', { machine }),
    removeMachine: (id: string) => call<F.MachineSummary[]>('remove_machine', { id }),
    aiPrompt: (scope: F.Scope, base: F.MachineProfile | null) => call<string>('ai_prompt', { scope, base }),
    aiRead: (scope: F.Scope, text: string, base: F.MachineProfile | null) =>
      call<F.AiAnswer>('ai_read', { scope, text, base }),
    aiReadFile: (scope: F.Scope, path: string, base: F.MachineProfile | null) =>
      call<F.AiAnswer>('ai_read_file', { scope, path, base }),
    sampleGcode: (machine: F.MachineProfile, preset: F.ProcessPreset) =>
      call<F.GcodeSample>('sample_gcode', { machine, preset }),
    kerfFromCoupon: (cut_with_mm: number, readings: F.CouponReadings) =>
      call<F.CutWidthResult>('kerf_from_coupon', { cut_with_mm, readings }),
    couponJob: (preset: F.ProcessPreset, sheet: F.Sheet) => call<F.OpenedJob>('coupon_job', { preset, sheet }),
    bevelFromCoupon: (preset: F.ProcessPreset, angle_deg: number, readings: F.BevelReadings) =>
      call<F.BevelCouponRow>('bevel_from_coupon', { preset, angle_deg, readings }),
    bevelCouponJob: (preset: F.ProcessPreset, sheet: F.Sheet, angle_deg: number) =>
      call<F.OpenedJob>('bevel_coupon_job', { preset, sheet, angle_deg }),
    saveJob: (path: string, doc: F.JobDoc) => call<F.SavedJob>('save_job', { path, doc }),
    openJob: (path: string) => call<F.OpenedJob>('open_job', { path }),
    autosaveJob: (doc: F.JobDoc) => call<null>('autosave_job', { doc }),
    discardAutosave: (id: string) => call<null>('discard_autosave', { id }),
    recoverJob: (id: string) => call<F.OpenedJob>('recover_job', { id }),
    recentJobs: () => call<F.RecentEntry[]>('recent_jobs'),
    forgetRecent: (path: string) => call<F.RecentEntry[]>('forget_recent', { path }),
    diagnostics: () => call<string>('diagnostics'),
    takeOpened: () => call<string[]>('take_opened'),
    reportUiError: (message: string) => call<null>('report_ui_error', { message }),
    arrange: async (req: F.ArrangeRequest, onProgress: (p: F.ArrangeProgress) => void): Promise<F.ArrangeResult> => {
      try {
        return (await invoker('arrange', { req }, (m) => onProgress(m as F.ArrangeProgress))) as F.ArrangeResult;
      } catch (e) {
        throw toAppError(e);
      }
    },
    cancelArrange: () => call<null>('cancel_arrange'),
    listStock: () => call<F.Inventory>('list_stock'),
    // The native side confirms the role with the hosted service; the page never names one.
    setAccount: (company: string | null, access_token: string | null) =>
      call<F.AccountSet>('set_account', { company, access_token }),
    syncJoin: (company: string) => call<null>('sync_join', { company }),
    syncOutbox: () => call<F.SyncRecord[]>('sync_outbox'),
    syncPushed: (sent: F.SyncRecord[], answers: F.Pushed[]) => call<F.SyncChanges>('sync_pushed', { sent, answers }),
    syncApply: (records: F.SyncRecord[]) => call<F.SyncChanges>('sync_apply', { records }),
    syncCursor: () => call<number>('sync_cursor'),
    syncClock: (serviceTime: string) => call<F.SyncChanges>('sync_clock', { service_time: serviceTime }),
    syncLabelNeeds: () => call<F.LabelNeed[]>('sync_label_needs'),
    syncTakeLabels: (kind: 'S' | 'R', start: number, count: number) =>
      call<null>('sync_take_labels', { kind, start, count }),
    syncForget: () => call<null>('sync_forget'),
    syncInfo: () => call<F.SyncInfo>('sync_info'),
    shareMachine: (on: boolean) => call<null>('share_machine', { on }),
    useCompanyMachine: (id: string) => call<F.MachineProfile>('use_company_machine', { id }),
    addStock: (fresh: F.NewStock, count: number) => call<F.Inventory>('add_stock', { new: fresh, count }),
    updateStock: (item: F.StockItem) => call<F.Inventory>('update_stock', { item }),
    removeStock: (id: string) => call<F.Inventory>('remove_stock', { id }),
    recordSend: (req: F.SendRequest) => call<F.CutsRecorded>('record_send', { req }),
    markCut: (req: F.MarkRequest) => call<F.CutsRecorded>('mark_cut', { req }),
    takeBackCuts: (records: string[]) => call<F.Inventory>('take_back_cuts', { records }),
    uncutPart: (record: string, copy: number) => call<F.Inventory>('uncut_part', { record, copy }),
    markUnavailable: (piece: string, area: F.Rect) => call<F.Inventory>('mark_unavailable', { piece, area }),
    setUnavailable: (record: string, area: F.Rect) => call<F.Inventory>('set_unavailable', { record, area }),
    reserveStock: (req: F.ReserveRequest) => call<F.Inventory>('reserve_stock', { req }),
    releaseStock: (id: string) => call<F.Inventory>('release_stock', { id }),
    stockPiece: (id: string) => call<F.StockPiece>('stock_piece', { id }),
    findStock: (req: F.FindStockRequest) => call<F.StockFit>('find_stock', { req }),
  };
}

export type CommandApi = ReturnType<typeof makeCommandApi>;

/** The page's command methods over the program's commands. */
export const commandApi: CommandApi = makeCommandApi(invokeInApp, inApp);
