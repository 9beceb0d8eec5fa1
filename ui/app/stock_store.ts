// The stock inventory as the native side last answered it. Every action
// replaces `inventory` with the command's answer; a failed load keeps the
// old inventory and notes why, every other failure goes to the caller.
import { create } from 'zustand';
import type { CutJob, CutRecord, Inventory, MarkRequest, NewStock, Rect, StockItem } from './forms';
import { errorMessage } from './bridge';
import { services } from './services';

/** The job fields of a send or mark request, without the parts each action adds. */
export type CutJobFields = CutJob;

export interface Recorded {
  records: CutRecord[];
  replaced: boolean;
}

export interface StockState {
  inventory: Inventory | null;
  problem: string | null;
}

export interface StockActions {
  load(): Promise<void>;
  /** The native side appends the new pieces at the end of the answered items. */
  add(fresh: NewStock, count: number): Promise<Inventory>;
  update(item: StockItem): Promise<Inventory>;
  remove(id: string): Promise<Inventory>;
  recordSend(request: CutJobFields, replace: boolean): Promise<Recorded>;
  markCut(request: CutJobFields, sheetIndex: number, piece: string | null, replaces: string | null): Promise<Recorded>;
  takeBack(recordIds: string[]): Promise<Inventory>;
  uncut(record: string, copy: number): Promise<Inventory>;
  markUnavailable(piece: string, area: Rect): Promise<Inventory>;
  setUnavailable(record: string, area: Rect): Promise<Inventory>;
  reserve(id: string, jobId: string, jobName: string, by: string): Promise<Inventory>;
  release(id: string): Promise<Inventory>;
}

export type StockStore = StockState & StockActions;

export const initialStockState = (): StockState => ({ inventory: null, problem: null });

export const createStockStore = () =>
  create<StockStore>()((set) => {
    const keep = async (call: Promise<Inventory>): Promise<Inventory> => {
      const inventory = await call;
      set({ inventory });
      return inventory;
    };
    return {
      ...initialStockState(),
      async load() {
        try {
          set({ inventory: await services.api.listStock(), problem: null });
        } catch (e) {
          set({ problem: errorMessage(e) });
        }
      },
      async add(fresh, count) {
        const inventory = await keep(services.api.addStock(fresh, count));
        set({ problem: null });
        return inventory;
      },
      update: (item) => keep(services.api.updateStock(item)),
      remove: (id) => keep(services.api.removeStock(id)),
      async recordSend(request, replace) {
        const answer = await services.api.recordSend({ ...request, replace });
        set({ inventory: answer.inventory });
        return answer.recorded;
      },
      async markCut(request, sheetIndex, piece, replaces) {
        const answer = await services.api.markCut({ ...request, sheet_index: sheetIndex, piece, replaces } satisfies MarkRequest);
        set({ inventory: answer.inventory });
        return answer.recorded;
      },
      takeBack: (recordIds) => keep(services.api.takeBackCuts(recordIds)),
      uncut: (record, copy) => keep(services.api.uncutPart(record, copy)),
      markUnavailable: (piece, area) => keep(services.api.markUnavailable(piece, area)),
      setUnavailable: (record, area) => keep(services.api.setUnavailable(record, area)),
      reserve: (id, jobId, jobName, by) =>
        keep(services.api.reserveStock({ id, job_id: jobId, job_name: jobName, by })),
      release: (id) => keep(services.api.releaseStock(id)),
    };
  });

export const useStockStore = createStockStore();
