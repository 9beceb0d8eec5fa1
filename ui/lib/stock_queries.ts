// The questions every screen asks of the stock inventory, answered one way:
// which pieces are live, which are the same stock, how they group, what the
// last send of a job recorded, which piece to propose for a sheet, and how
// to word it. Pure functions; changes go through the stock commands.
import type { CutRecord, Instance, Inventory, PartInfo, Rect, Reservation, Sheet, StockItem } from '../app/forms';
import { formatLength, formatSize, type Units } from './units';

export const thicknessTolerance = 0.05;
export const sizeTolerance = 0.5;
export const nilJobId = '00000000-0000-0000-0000-000000000000';

/** Trimmed, with only the ASCII letters folded, as the native stock match folds them. */
export function foldMaterial(text: string): string {
  return text.trim().replace(/[A-Z]/g, (c) => c.toLowerCase());
}

export function liveItems(inventory: Inventory | null | undefined): StockItem[] {
  return (inventory?.items ?? []).filter((i) => !i.deleted);
}

export function sameStock(item: Pick<StockItem, 'material' | 'thickness_mm'>, material: string, thickness: number): boolean {
  return foldMaterial(item.material) === foldMaterial(material) && Math.abs(item.thickness_mm - thickness) <= thicknessTolerance;
}

export interface StockGroup {
  key: string;
  material: string;
  thickness_mm: number;
  sheets: number;
  remnants: number;
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });

export function stockGroups(items: readonly StockItem[]): StockGroup[] {
  const groups: StockGroup[] = [];
  for (const item of items) {
    let g = groups.find((x) => sameStock(item, x.material, x.thickness_mm));
    if (!g) {
      g = {
        key: `${foldMaterial(item.material)}|${item.thickness_mm}`,
        material: item.material.trim(),
        thickness_mm: item.thickness_mm,
        sheets: 0,
        remnants: 0,
      };
      groups.push(g);
    }
    if (item.status === 'in_stock') {
      if (item.kind === 'sheet') g.sheets++;
      else g.remnants++;
    }
  }
  return groups.sort((a, b) => collator.compare(a.material, b.material) || a.thickness_mm - b.thickness_mm);
}

export interface StockFilter {
  group: string | null;
  query: string;
  everything: boolean;
  kind: 'all' | 'sheet' | 'remnant';
}

const area = (i: StockItem) => i.w_mm * i.l_mm;
const byLabel = (a: StockItem, b: StockItem) => (a.label < b.label ? -1 : a.label > b.label ? 1 : 0);

export function filterStock(items: readonly StockItem[], groups: readonly StockGroup[], filter: StockFilter): StockItem[] {
  const group = filter.group === null ? null : groups.find((g) => g.key === filter.group) ?? null;
  const query = filter.query.trim().toLowerCase();
  return items
    .filter(
      (i) =>
        (filter.everything || i.status === 'in_stock') &&
        (filter.kind === 'all' || filter.kind === i.kind) &&
        (!group || sameStock(i, group.material, group.thickness_mm)) &&
        (query === '' ||
          [i.label, i.location ?? '', i.notes ?? '', i.material].some((t) => t.toLowerCase().includes(query))),
    )
    .sort(
      (a, b) =>
        collator.compare(a.material, b.material) ||
        a.thickness_mm - b.thickness_mm ||
        (a.kind === b.kind ? 0 : a.kind === 'sheet' ? -1 : 1) ||
        area(b) - area(a) ||
        byLabel(a, b),
    );
}

/** By area, remnants before sheets on equal areas, then by label in the system's text order. */
export function smallestFirst(items: readonly StockItem[]): StockItem[] {
  return [...items].sort(
    (a, b) => area(a) - area(b) || (a.kind === b.kind ? 0 : a.kind === 'remnant' ? -1 : 1) || a.label.localeCompare(b.label),
  );
}

export function stockForMaterial(items: readonly StockItem[], material: string, thickness: number): StockItem[] {
  return smallestFirst(items.filter((i) => i.status === 'in_stock' && sameStock(i, material, thickness)));
}

/** The box cut to the sheet's rectangle; the box itself when nothing of it is on the sheet. */
export function clampToSheet(box: Rect, width: number, length: number): Rect {
  const min = { x: Math.max(0, box.min.x), y: Math.max(0, box.min.y) };
  const max = { x: Math.min(width, box.max.x), y: Math.min(length, box.max.y) };
  return min.x < max.x && min.y < max.y ? { min, max } : box;
}

export function stockItemLabel(item: StockItem, units: Units): string {
  return `${item.label}, ${formatSize(item.w_mm, item.l_mm, units)}`;
}

export function materialLabel(of: { material: string; thickness_mm: number }, units: Units): string {
  return `${of.material}, ${formatLength(of.thickness_mm, units)}`;
}

export function reservedText(r: Pick<Reservation, 'job_name' | 'by'>): string {
  const by = r.by ? ` by ${r.by}` : '';
  return `Reserved for ${r.job_name || 'a job'}${by}`;
}

export function reservedElsewhere(item: StockItem, jobId: string): boolean {
  return !!item.reserved && item.reserved.job_id !== jobId;
}

export function liveHistory(inventory: Inventory | null | undefined): CutRecord[] {
  return (inventory?.history ?? [])
    .filter((r) => !r.deleted)
    .sort((a, b) => (a.created < b.created ? 1 : a.created > b.created ? -1 : 0));
}

export function cutsOfStock(inventory: Inventory | null | undefined, itemId: string): CutRecord[] {
  return liveHistory(inventory).filter((r) => r.stock === itemId);
}

const copiesOf = (records: readonly CutRecord[]) => records.reduce((n, r) => n + (r.layout?.copies.length ?? 0), 0);

/** A record's copies of parts: a cut's record ends its shapes with one rectangle per remnant it made, each placed once. */
function partCopiesOf(record: CutRecord): number {
  const copies = record.layout?.copies ?? [];
  const remnants = record.remnants?.length ?? 0;
  if (remnants === 0) return copies.length;
  const firstRemnant = (record.layout?.shapes.length ?? 0) - remnants;
  return copies.filter((c) => c.shape < firstRemnant).length;
}

/** Every outline recorded on the piece, remnant rectangles included: as many as the piece's sheet shows as cut. */
export function copiesCutFromStock(inventory: Inventory | null | undefined, itemId: string): number {
  return copiesOf(cutsOfStock(inventory, itemId));
}

/** The parts jobs cut from the piece: neither the areas marked unusable nor the remnants a cut made. */
export function copiesCutFromStockByJobs(inventory: Inventory | null | undefined, itemId: string): number {
  return cutsOfStock(inventory, itemId)
    .filter((r) => r.job_id !== nilJobId)
    .reduce((n, r) => n + partCopiesOf(r), 0);
}

export function batchOf(record: CutRecord): string {
  return record.batch ?? record.id;
}

export interface LastSend {
  records: CutRecord[];
  created: string;
  stocked: boolean;
}

export function lastSend(inventory: Inventory | null | undefined, jobId: string): LastSend | null {
  const ofJob = liveHistory(inventory).filter((r) => r.job_id === jobId);
  if (ofJob.length === 0) return null;
  const batch = batchOf(ofJob[0]);
  const records = ofJob.filter((r) => batchOf(r) === batch);
  return { records, created: ofJob[0].created, stocked: records.some((r) => r.stock !== null) };
}

export function sendRecordOfSheet(inventory: Inventory | null | undefined, jobId: string, sheetIndex: number): CutRecord | null {
  return lastSend(inventory, jobId)?.records.find((r) => r.sheet_index === sheetIndex) ?? null;
}

const earlierCuts = (sheet: Sheet) => sheet.cut?.length ?? 0;

export function alreadySent(inventory: Inventory | null | undefined, jobId: string, sheet: Sheet, itemId: string | null): boolean {
  if (!itemId) return false;
  const last = lastSend(inventory, jobId);
  if (!last) return false;
  const shown = earlierCuts(sheet);
  return shown > 0 && shown === copiesCutFromStock(inventory, itemId) && last.records.some((r) => r.stock === itemId);
}

export function suggestedStock(
  inventory: Inventory | null | undefined,
  material: string,
  thickness: number,
  sheet: Sheet,
  itemId: string | null,
  sheetIndex: number,
): StockItem | null {
  if (!itemId) return null;
  const candidates = liveItems(inventory).filter((i) => i.status === 'in_stock' && sameStock(i, material, thickness));
  const own = candidates.find((i) => i.id === itemId);
  if (own && sheetIndex === 0 && copiesCutFromStock(inventory, itemId) === earlierCuts(sheet)) return own;
  const cut = new Set(liveHistory(inventory).flatMap((r) => (r.stock ? [r.stock] : [])));
  const fits = candidates
    .filter(
      (i) =>
        i.id !== itemId &&
        i.kind === 'sheet' &&
        !cut.has(i.id) &&
        Math.abs(i.w_mm - sheet.w_mm) <= sizeTolerance &&
        Math.abs(i.l_mm - sheet.l_mm) <= sizeTolerance,
    )
    .sort((a, b) => (a.created < b.created ? -1 : a.created > b.created ? 1 : byLabel(a, b)));
  return fits[0] ?? null;
}

export interface PlacedCount {
  name: string;
  count: number;
}

export function placedCounts(
  partIds: readonly string[],
  copies: readonly Instance[],
  parts: Readonly<Record<string, Pick<PartInfo, 'name'>>>,
  sheetIndex: number,
): PlacedCount[] {
  const out: PlacedCount[] = [];
  for (const id of partIds) {
    const part = parts[id];
    const count = copies.filter((c) => c.part_id === id && c.placed?.sheet === sheetIndex).length;
    if (part && count > 0) out.push({ name: part.name, count });
  }
  return out;
}

export function copiesText(counts: readonly PlacedCount[]): string {
  return counts.map((c) => `${c.name} × ${c.count}`).join(', ');
}

/** Whether the time falls on the local calendar day of the date. */
export function sameDay(time: string, date: Date): boolean {
  const t = new Date(time);
  return t.getFullYear() === date.getFullYear() && t.getMonth() === date.getMonth() && t.getDate() === date.getDate();
}

export function joinWithAnd(texts: readonly string[]): string {
  if (texts.length <= 1) return texts[0] ?? '';
  return `${texts.slice(0, -1).join(', ')} and ${texts.at(-1)}`;
}

export function sendSummary(recorded: { records: readonly CutRecord[]; replaced: boolean }): string {
  const labels = recorded.records.map((r) => r.stock_label ?? '').filter((l) => l !== '');
  const text = labels.length > 0 ? `Cut from ${joinWithAnd(labels)}, kept with the cuts in it.` : 'In the cut history, not from stock.';
  return recorded.replaced ? `Replaced the earlier send. ${text}` : text;
}
