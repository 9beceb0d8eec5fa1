// What the stock screens say about a piece: its status in the list and in the
// piece dialog, and the toast that names the pieces just added.
import type { Inventory, StockItem, StockStatus } from '../app/forms';
import type { Tone } from '../controls/buttons';
import { useAppStore } from '../app/app_store';
import { machineUnits } from '../app/forms';
import { liveItems } from '../lib/stock_queries';
import { countNoun, type Units } from '../lib/units';

export const stockStatusLooks: Record<StockStatus, { tone: Tone; list: string; piece: string }> = {
  in_stock: { tone: 'ok', list: 'In Stock', piece: 'In Stock' },
  used: { tone: 'neutral', list: 'Used', piece: 'Used Up' },
  scrapped: { tone: 'warn', list: 'Scrapped', piece: 'Scrapped' },
};

/** The machine in use's display units; inches without a machine. */
export function useDisplayUnits(): Units {
  return useAppStore((s) => machineUnits(s.machine));
}

/** The toast after adding: the new pieces are the last `count` live items of the answer. */
export function addedToast(inventory: Inventory, count: number): { title: string; detail: string } {
  const fresh: StockItem[] = liveItems(inventory).slice(-count);
  const first = fresh[0]?.label ?? '';
  const last = fresh.at(-1)?.label ?? '';
  return {
    title: `Added ${countNoun(count, 'Sheet')}`,
    detail: fresh.length > 1 ? `Labeled ${first} to ${last}.` : `Labeled ${first}.`,
  };
}
