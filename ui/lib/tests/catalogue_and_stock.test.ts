// One driver per module over its table of cases in data/*.json: each case
// names the function, its arguments and the answer expected.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import * as catalogue from '../preset_catalogue';
import * as stock from '../stock_queries';
import type { Inventory, StockItem } from '../../app/forms';

interface Case {
  name: string;
  call: string;
  args: unknown[];
  expect: unknown;
}

const table = (file: string): [string, Case][] =>
  (JSON.parse(readFileSync(join(import.meta.dirname, 'data', file), 'utf8')) as Case[]).map((c) => [c.name, c]);

const ids = (items: StockItem[]) => items.map((i) => i.id);

describe('preset catalogue', () => {
  const run: Record<string, (...a: never[]) => unknown> = {
    review: (rows: catalogue.ReviewRow[], picked: number[] | null, taken: string[][] | null) => {
      const start = catalogue.reviewPicks(rows);
      const chosenPicked = picked ? new Set(picked) : start.picked;
      const chosenTaken = taken ? new Map(taken.map((t, i) => [i, new Set(t)])) : start.taken;
      return {
        picked: [...start.picked],
        taken: rows.map((_, i) => [...(start.taken.get(i) ?? [])]),
        result: catalogue.reviewResult(rows, chosenPicked, chosenTaken),
      };
    },
  };
  it.each(table('preset_catalogue.json'))('%s', (_, c) => {
    const f = run[c.call] ?? (catalogue as unknown as Record<string, (...a: unknown[]) => unknown>)[c.call];
    expect((f as (...a: unknown[]) => unknown)(...c.args)).toEqual(c.expect);
  });

  it('keeps the 18 groups in order with their processes', () => {
    expect(catalogue.presetFieldGroups.map((g) => g.key)).toEqual([
      'name', 'kerf', 'feed', 'pierce', 'heights', 'volts', 'mill', 'laser', 'waterjet', 'bevel',
      'lead_in', 'lead_out', 'small_holes', 'overcut', 'chain', 'spacing', 'margin', 'note',
    ]);
    expect(catalogue.groupLabel('unknown')).toBe('unknown');
  });
});

describe('stock queries', () => {
  const run: Record<string, (...a: never[]) => unknown> = {
    suggestedStock: (...a: Parameters<typeof stock.suggestedStock>) => stock.suggestedStock(...a)?.id ?? null,
    lastSend: (...a: Parameters<typeof stock.lastSend>) => {
      const s = stock.lastSend(...a);
      return s && { ...s, records: s.records.map((r) => r.id) };
    },
    smallestFirst: (items: StockItem[]) => ids(stock.smallestFirst(items)),
    filterStock: (items: StockItem[], _: null, filter: stock.StockFilter) => ids(stock.filterStock(items, stock.stockGroups(items), filter)),
  };
  it.each(table('stock_queries.json'))('%s', (_, c) => {
    const f = run[c.call] ?? (stock as unknown as Record<string, (...a: unknown[]) => unknown>)[c.call];
    expect((f as (...a: unknown[]) => unknown)(...c.args)).toEqual(c.expect);
  });

  it('leaves deleted pieces and records out', () => {
    // The recorded stock with its sheet removed: only the remnant is left.
    const recorded = JSON.parse(readFileSync(join(import.meta.dirname, '../../../app/tests/data/forms/answers/inventory.json'), 'utf8')) as Inventory;
    const [sheet, remnant] = recorded.items;
    const inv: Inventory = { ...recorded, items: [{ ...sheet, deleted: true }, remnant] };
    expect(stock.liveItems(inv).map((i) => i.id)).toEqual([remnant.id]);
    expect(stock.liveItems(null)).toEqual([]);
  });
});
