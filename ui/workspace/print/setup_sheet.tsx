// One printed page for the operator at the table: the sheet's picture with
// its parts numbered, the machine and process settings to dial in, and the
// parts on this sheet with their quantities.
import type { GenerateResult, Instance, MachineProfile, PartInfo, ProcessPreset, SheetResult, StockItem } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { useStockStore } from '../../app/stock_store';
import { cx } from '../../styles/classes';
import { decimalsFor, formatDuration, formatLength, formatNumber, formatSize, formatSpeed, type Units } from '../../lib/units';
import { cutWidthOf, processInfo, processOf, tabsSummary } from '../../lib/preset_catalogue';
import { stockItemLabel } from '../../lib/stock_queries';
import { bevelSummary } from '../../dialogs/part_editor/bevels';
import { effectivePreset, type PageJobDoc } from '../../job/job_doc';
import { useJobStore } from '../../job/job_store';
import { useResultStore } from '../../job/result_store';
import { SetupSheetPicture } from './setup_sheet_picture';

export const bevelNote =
  'Beveled parts need the bevel coupon checked on this machine. Inside corners on a bevel come out slightly rounded.';

/** Every part's number: its place in the job's part list, counting from 1, the same on every page. */
export function partNumbers(doc: Pick<PageJobDoc, 'partIds'>): Map<string, number> {
  return new Map(doc.partIds.map((id, i) => [id, i + 1]));
}

export interface PartRow {
  number: number;
  part: PartInfo;
  qty: number;
}

/** The parts with copies on the sheet, in the job's list order. */
export function partRows(doc: PageJobDoc, parts: Readonly<Record<string, PartInfo>>, copies: readonly Instance[]): PartRow[] {
  const counts = new Map<string, number>();
  for (const c of copies) counts.set(c.part_id, (counts.get(c.part_id) ?? 0) + 1);
  const rows: PartRow[] = [];
  doc.partIds.forEach((id, i) => {
    const part = parts[id];
    const qty = counts.get(id) ?? 0;
    if (part && qty > 0) rows.push({ number: i + 1, part, qty });
  });
  return rows;
}

/** The sheet result to print: only one made for the job as it is now. */
export function printedSheetResult(result: GenerateResult | null, resultRevision: number, jobRevision: number, index: number): SheetResult | null {
  if (!result || resultRevision !== jobRevision) return null;
  return result.sheets[index] ?? null;
}

export interface FactsInput {
  machine: MachineProfile | null;
  /** The preset as it cuts: for routers, with the measured thickness. */
  preset: ProcessPreset | null;
  sheet: { w_mm: number; l_mm: number };
  /** The job's stock piece, on the first page only. */
  stock: StockItem | null;
  result: SheetResult | null;
  units: Units;
}

/** The facts column's terms and values, each only when its value is known. */
export function setupFacts({ machine, preset, sheet, stock, result, units }: FactsInput): [string, string][] {
  const process = processOf(machine);
  const words = processInfo[process];
  const facts: [string, string | null | undefined][] = [];
  const add = (term: string, value: string | null | undefined) => facts.push([term, value]);
  add('Machine', machine?.name);
  if (preset) {
    add('Material', preset.material);
    add('Thickness', formatLength(preset.thickness_mm, units));
    add('Process', preset.name);
    if (process === 'Plasma') add('Amps', preset.amps == null ? null : `${preset.amps} A`);
    if (process === 'Laser') add('Power', preset.laser ? `${formatNumber(preset.laser.power_percent, 1)} %` : null);
    if (process === 'Waterjet') add('Quality', preset.waterjet ? `Q${preset.waterjet.quality}` : null);
    if (process === 'Mill') add('Spindle', preset.mill ? `${Math.round(preset.mill.spindle_rpm)} rpm` : null);
    add('Feed', formatSpeed(preset.feed_mm_min, units));
    add(words.width, formatLength(cutWidthOf(preset), units, decimalsFor.inputLength[units]));
  }
  if (stock) add('Stock', stock.location ? `${stockItemLabel(stock, units)}, ${stock.location}` : stockItemLabel(stock, units));
  add('Sheet', formatSize(sheet.w_mm, sheet.l_mm, units));
  add('Origin', process === 'Mill' ? 'Bottom left corner of the stock' : 'Bottom left corner of the sheet');
  if (process === 'Mill') {
    add('Tabs', preset?.mill ? tabsSummary(preset.mill, units) : null);
    add('Z Zero', machine?.post.z_zero === 'Table' ? 'The table' : 'Top of the stock');
  }
  if (result) {
    add('G-code', result.gcode_ready ? result.file_name : null);
    add('Time', formatDuration(result.toolpath.stats.est_time_s));
    add(words.entries, String(result.toolpath.stats.pierces));
  }
  return facts.filter((f): f is [string, string] => typeof f[1] === 'string' && f[1] !== '');
}

const shortDate = () => new Intl.DateTimeFormat(undefined, { dateStyle: 'short' }).format(new Date());

export function SetupSheet({ index, count, units }: { index: number; count: number; units: Units }) {
  const doc = useJobStore((s) => s.doc);
  const parts = useJobStore((s) => s.parts);
  const jobRevision = useJobStore((s) => s.revision);
  const machine = useAppStore((s) => s.machine);
  const inventory = useStockStore((s) => s.inventory);
  const result = useResultStore((s) => printedSheetResult(s.result, s.revision, jobRevision, index));
  const sheet = doc.sheet;
  if (!sheet) return null;
  const copies = doc.instances.filter((i) => i.placed?.sheet === index);
  const rows = partRows(doc, parts, copies);
  const bevels = rows.some((r) => r.part.bevels.length > 0);
  const preset = doc.preset ? effectivePreset(doc.preset, doc.thickness) : null;
  const first = index === 0;
  const stock = first && doc.stock ? (inventory?.items.find((i) => i.id === doc.stock && !i.deleted) ?? null) : null;
  const facts = setupFacts({ machine, preset, sheet, stock, result, units });
  return (
    <section className={cx('setup-sheet')} aria-label={`Setup sheet ${index + 1}`}>
      <header className={cx('setup-sheet__head')}>
        <h1>{doc.name}</h1>
        <span>
          {count > 1 ? `Sheet ${index + 1} of ${count} · ` : ''}
          {shortDate()}
        </span>
      </header>
      <div className={cx('setup-sheet__body')}>
        <SetupSheetPicture
          w={sheet.w_mm}
          l={sheet.l_mm}
          cut={first ? (sheet.cut ?? []) : []}
          copies={copies}
          parts={parts}
          number={partNumbers(doc)}
        />
        <div className={cx('setup-sheet__side')}>
          <dl className={cx('setup-sheet__facts')}>
            {facts.map(([term, value]) => (
              <div key={term}>
                <dt>{term}</dt>
                <dd>{value}</dd>
              </div>
            ))}
          </dl>
          {preset && preset.note.trim() !== '' && <p className={cx('setup-sheet__note')}>{preset.note}</p>}
          <table className={cx('setup-sheet__parts')}>
            <thead>
              <tr>
                <th>#</th>
                <th>Part</th>
                <th>Size</th>
                <th>Qty</th>
                {bevels && <th>Bevels</th>}
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => (
                <tr key={r.part.id}>
                  <td>{r.number}</td>
                  <td>{r.part.name}</td>
                  <td>{formatSize(r.part.w_mm, r.part.h_mm, units)}</td>
                  <td>{r.qty}</td>
                  {bevels && <td>{bevelSummary(r.part, units)}</td>}
                </tr>
              ))}
            </tbody>
          </table>
          {bevels && <p className={cx('setup-sheet__note')}>{bevelNote}</p>}
        </div>
      </div>
    </section>
  );
}
