// A small shop's stock in the native side's form, for the stand-in stops and
// checks of the stock screens: three sheets (one used), a reserved remnant
// cut from one of them, one recorded cut and one area marked unusable.
import type { CutRecord, Inventory, StockItem, StockPiece } from '../app/forms';
import { nilJobId } from '../lib/stock_queries';

const daysAgo = (d: number) => new Date(Date.now() - d * 86_400_000).toISOString();
const id = (n: number) => `3f2504e0-4f89-41d3-9a0c-${String(n).padStart(12, '0')}`;

function item(n: number, label: string, extra: Partial<StockItem>): StockItem {
  return {
    id: id(n),
    label,
    kind: 'sheet',
    material: 'Mild steel',
    thickness_mm: 6.35,
    w_mm: 1219.2,
    l_mm: 2438.4,
    location: 'Rack A',
    status: 'in_stock',
    parent: null,
    notes: '',
    created: daysAgo(20),
    updated: daysAgo(20),
    rev: 1,
    deleted: false,
    ...extra,
  };
}

export const shopItems: StockItem[] = [
  item(1, 'S-0001', {}),
  item(2, 'S-0002', { status: 'used', location: 'RACK B' }),
  item(3, 'S-0003', { material: 'Stainless', thickness_mm: 3, w_mm: 1524, l_mm: 3048, notes: 'Heat 4471, Coastal Metals' }),
  item(4, 'R-0001', {
    kind: 'remnant',
    parent: id(2),
    w_mm: 1219.2,
    l_mm: 900,
    reserved: { job_id: '0f8fad5b-d9cb-469f-a165-70867728950e', job_name: 'Brackets', by: 'sam@example.com', at: daysAgo(1) },
  }),
];

const bracket = [0, 0, 300, 0, 300, 150, 0, 150];

function record(n: number, extra: Partial<CutRecord>): CutRecord {
  return {
    id: `9b2f6f0e-1c2d-4e5f-8a9b-${String(n).padStart(12, '0')}`,
    job_id: '0f8fad5b-d9cb-469f-a165-70867728950e',
    job_name: 'Gussets',
    sheet_index: 0,
    sheet_count: 2,
    stock: id(2),
    stock_label: 'S-0002',
    preset_name: 'Mild 1/4',
    material: 'Mild steel',
    thickness_mm: 6.35,
    parts: [{ name: 'Gusset', count: 8 }],
    partial: false,
    remnants: [id(4)],
    layout: { shapes: [{ name: 'Gusset', outline: bracket }], copies: [{ shape: 0, x_mm: 200, y_mm: 200, rotation_deg: 0 }] },
    batch: null,
    created: daysAgo(2),
    updated: daysAgo(2),
    rev: 1,
    deleted: false,
    ...extra,
  };
}

export const shopHistory: CutRecord[] = [
  record(1, {}),
  record(2, { job_id: nilJobId, job_name: 'Unavailable', stock: id(4), stock_label: 'R-0001', parts: [], remnants: [], partial: false }),
  record(3, { job_name: 'Base Plates', sheet_index: 1, stock: null, stock_label: undefined, parts: [{ name: 'Base', count: 2 }], partial: true }),
];

export const shopStock = (): Inventory => ({ schema: 3, next_sheet: 4, next_remnant: 2, items: shopItems, history: shopHistory });
export const emptyStock = (): Inventory => ({ schema: 3, next_sheet: 1, next_remnant: 1, items: [], history: [] });

/** The piece answer: each piece carries two cut copies and, the remnant, an area marked unusable. */
export function shopPiece(pieceId: string): StockPiece {
  const item = shopItems.find((i) => i.id === pieceId) ?? shopItems[0];
  const at = (x: number, y: number) => bracket.map((v, i) => v + (i % 2 === 0 ? x : y));
  return {
    item,
    sheet: { w_mm: item.w_mm, l_mm: item.l_mm, label: item.label },
    cuts: [
      {
        record: shopHistory[0].id,
        job_name: 'Gussets',
        created: daysAgo(2),
        unavailable: false,
        copies: [
          { copy: 0, name: 'Gusset', outline: at(50, 50) },
          { copy: 1, name: 'Gusset', outline: at(400, 50) },
        ],
      },
      {
        record: shopHistory[1].id,
        job_name: 'Unavailable',
        created: daysAgo(1),
        unavailable: true,
        copies: [{ copy: 0, name: 'Unavailable', outline: [0, 600, 500, 600, 500, 800, 0, 800] }],
      },
    ],
  };
}
