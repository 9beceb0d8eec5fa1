// The right panel on Preview: what the last generate made of the sheet in
// view (its figures, offcuts, the job's cost, the G-code file, the settings
// the operator sets on the machine, the issues), marked stale once the job
// has changed since.
import type { CostQuote, MachineProfile, Offcut, PartInfo, ProcessPreset } from '../../app/forms';
import { machineProcess, machineUnits, presetDefaults } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { IssueList } from '../../dialogs/issue_list';
import { clearStartPoints } from '../../job/job_actions';
import { effectivePreset } from '../../job/job_doc';
import { useJobStore } from '../../job/job_store';
import { resultStale, shownSheetResult, useResultStore } from '../../job/result_store';
import { useViewStore } from '../../job/view_store';
import { firstRunNote, processInfo, tabsSummary } from '../../lib/preset_catalogue';
import {
  countNoun,
  formatDuration,
  formatLength,
  formatMoney,
  formatNumber,
  formatPercent,
  formatSize,
  formatWeight,
  type Units,
} from '../../lib/units';
import { cx } from '../../styles/classes';
import { Panel } from './panel';

export const bevelHeightNote =
  "Bevels: Torvane writes no arc voltage. Set the THC for each angle's longer cut through the plate, the thickness over the cosine of the angle.";

export function Stat({ label, value }: { label: string; value: string }) {
  return (
    <div className={cx('stat')}>
      <dt className={cx('stat__label')}>{label}</dt>
      <dd className={cx('stat__value', 'num')}>{value}</dd>
    </div>
  );
}

/** One term and its value, with an optional small line below the term. */
function Row({ term, sub, value, className }: { term: string; sub?: string; value: string; className?: 'cost-list__total' | 'cost-list__price' }) {
  return (
    <div className={cx('detail', className)}>
      <dt>
        {term}
        {sub !== undefined && <div className={cx('cost-list__sub')}>{sub}</div>}
      </dt>
      <dd className={cx('num')}>{value}</dd>
    </div>
  );
}

export function StartsNote() {
  const starts = useJobStore((s) => s.doc.starts.length);
  if (starts === 0) return null;
  return (
    <p className={cx('starts-note')}>
      {countNoun(starts, 'start')} placed by hand.{' '}
      <button type="button" className={cx('link-btn', 'link-btn--inline')} onClick={() => void clearStartPoints()}>
        Reset Starts
      </button>
    </p>
  );
}

const rectSize = (o: Offcut, units: Units) => formatSize(o.rect.max.x - o.rect.min.x, o.rect.max.y - o.rect.min.y, units);

export function OffcutsCard({
  offcuts,
  cut,
  rest,
  restAsked,
  units,
}: {
  offcuts: readonly Offcut[];
  cut: boolean;
  rest: Offcut | null;
  restAsked: boolean;
  units: Units;
}) {
  if (offcuts.length === 0 && !rest && !restAsked) return null;
  return (
    <Panel title="Offcuts" count={offcuts.length + (rest ? 1 : 0)}>
      <div className={cx('offcut-list')}>
        {offcuts.map((o, n) => (
          <p key={n}>
            {rectSize(o, units)} for {o.name}
          </p>
        ))}
      </div>
      {offcuts.length > 0 && !cut && <p className={cx('side-note')}>Not cut off.</p>}
      {rest && (
        <p>
          {rest.name}: {rectSize(rest, units)}
        </p>
      )}
      {restAsked && !rest && <p className={cx('side-note')}>Too little is left to cut off the rest.</p>}
    </Panel>
  );
}

export function CostCard({ cost, material, units }: { cost: CostQuote; material: string; units: Units }) {
  const money = (amount: number) => formatMoney(amount, cost.currency);
  return (
    <Panel title="Job Cost">
      <dl className={cx('details', 'cost-list')}>
        <Row
          term="Material"
          sub={cost.weight_kg !== null ? formatWeight(cost.weight_kg, units) : undefined}
          value={cost.material !== null ? money(cost.material) : 'No Price'}
        />
        <Row term="Machine Time" sub={formatDuration(cost.time_s)} value={money(cost.machine)} />
        {cost.setup > 0 && <Row term="Setup Fee" value={money(cost.setup)} />}
        <Row term="Cost" value={money(cost.cost)} className="cost-list__total" />
        {cost.markup_percent > 0 && (
          <>
            <Row term="Markup" sub={`${formatNumber(cost.markup_percent, 2)}%`} value={money(cost.price - cost.cost)} />
            <Row term="Price" value={money(cost.price)} className="cost-list__price" />
          </>
        )}
      </dl>
      {cost.material === null && (
        <p className={cx('side-note')}>{material} has no price, so the cost leaves it out. Set one in Settings &gt; Costs.</p>
      )}
    </Panel>
  );
}

const fine = (units: Units) => (units === 'in' ? 4 : 2);
const height = (mm: number | null | undefined, units: Units) => (mm === null || mm === undefined ? 'Not set' : formatLength(mm, units));
const rpmText = (rpm: number) => `${new Intl.NumberFormat(undefined, { maximumFractionDigits: 0 }).format(Math.round(rpm))} rpm`;

/** The terms and values of the card, by the preset's process. */
function setupRows(machine: MachineProfile, preset: ProcessPreset, units: Units): [string, string][] {
  const rows: [string, string][] = [
    ['Material', preset.material],
    ['Thickness', formatLength(preset.thickness_mm, units, fine(units))],
  ];
  const programHeights = machine.post.heights === 'Program';
  const heights = (): [string, string][] =>
    programHeights
      ? [
          ['Pierce Height', height(preset.pierce_height_mm, units)],
          ['Cut Height', height(preset.cut_height_mm, units)],
        ]
      : [];
  const router = preset.process === 'Mill';
  switch (preset.process) {
    case 'Plasma':
      rows.push(['Current', `${preset.amps ?? presetDefaults.amps} A`], ...heights());
      break;
    case 'Waterjet':
      if (preset.waterjet) rows.push(['Quality', `Q${preset.waterjet.quality}`]);
      rows.push(...heights());
      break;
    case 'Laser':
      if (preset.laser) {
        rows.push(['Power', `${formatNumber(preset.laser.power_percent, 1)} %`], ['Passes', String(preset.laser.passes ?? presetDefaults.passes)]);
      }
      break;
    case 'Mill':
      if (preset.mill) {
        rows.push(
          ['Tool', `${formatLength(preset.mill.tool_diameter_mm, units, fine(units))} end mill`],
          ['Spindle', rpmText(preset.mill.spindle_rpm)],
          ['Tabs', tabsSummary(preset.mill, units)],
          ['Z Zero', machine.post.z_zero === 'Table' ? 'The table' : 'Top of the stock'],
        );
      }
      break;
  }
  rows.push([router ? 'Tool Compensated' : 'Kerf Compensated', 'Yes, by Torvane']);
  rows.push(['Origin', router ? 'Bottom left corner of the stock' : 'Bottom left corner of the sheet']);
  return rows;
}

const hasBevels = (parts: Readonly<Record<string, PartInfo>>, partIds: readonly string[]) => partIds.some((id) => (parts[id]?.bevels.length ?? 0) > 0);

export function MachineSetupCard() {
  const machine = useAppStore((s) => s.machine);
  const stored = useJobStore((s) => s.doc.preset);
  const thickness = useJobStore((s) => s.doc.thickness);
  const parts = useJobStore((s) => s.parts);
  const partIds = useJobStore((s) => s.doc.partIds);
  if (!machine || !stored) return null;
  const preset = effectivePreset(stored, thickness);
  const units = machineUnits(machine);
  const notes = [
    firstRunNote(machine, preset),
    preset.process === 'Plasma' && machine.post.bevel && hasBevels(parts, partIds) ? bevelHeightNote : null,
  ].filter((n): n is string => n !== null);
  return (
    <Panel title="Machine Setup">
      <dl className={cx('details', 'setup-list')}>
        {setupRows(machine, preset, units).map(([term, value]) => (
          <div key={term} className={cx('detail')}>
            <dt className={cx('muted')}>{term}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      {notes.map((note) => (
        <p key={note} className={cx('callout', 'callout--warn')}>
          {note}
        </p>
      ))}
      {preset.note && <p className={cx('side-note')}>{preset.note}</p>}
    </Panel>
  );
}

export function PreviewPanel() {
  const result = useResultStore((s) => s.result);
  const resultRevision = useResultStore((s) => s.revision);
  const jobRevision = useJobStore((s) => s.revision);
  const viewSheet = useViewStore((s) => s.sheet);
  const machine = useAppStore((s) => s.machine);
  const material = useJobStore((s) => s.doc.preset?.material ?? '');
  const sheet = shownSheetResult(result, viewSheet);
  if (!result || !sheet) {
    return (
      <Panel title="Preview">
        <p className={cx('muted')}>Click Generate to see the toolpath.</p>
      </Panel>
    );
  }
  const units = machineUnits(machine);
  const n = result.sheets.length;
  const k = Math.min(viewSheet, n - 1) + 1;
  const stats = sheet.toolpath.stats;
  const length = (mm: number) => formatLength(mm, units, units === 'in' ? 1 : 0);
  return (
    <>
      <Panel title={n > 1 ? `Sheet ${k} of ${n}` : 'Toolpath'}>
        {resultStale(result, resultRevision, jobRevision) && (
          <p className={cx('callout', 'callout--warn')} role="status">
            The job changed. Regenerate to update this.
          </p>
        )}
        <dl className={cx('stats')}>
          <Stat label="Estimated Time" value={formatDuration(stats.est_time_s)} />
          <Stat label={processInfo[machineProcess(machine)].entries} value={String(stats.pierces)} />
          <Stat label="Cut Length" value={length(stats.cut_len_mm)} />
          <Stat label="Rapid Length" value={length(stats.rapid_len_mm)} />
          <Stat label="Utilization" value={formatPercent(sheet.utilization)} />
          <Stat label="Parts" value={String(sheet.placed)} />
        </dl>
        <StartsNote />
      </Panel>
      <OffcutsCard offcuts={sheet.offcuts} cut={sheet.offcuts_cut} rest={sheet.rest} restAsked={sheet.rest_looked} units={units} />
      {result.cost && <CostCard cost={result.cost} material={material} units={units} />}
      <Panel title="G-code">
        {sheet.gcode_ready ? (
          <div className={cx('file-name', 'mono')}>{sheet.file_name}</div>
        ) : (
          <p className={cx('callout', 'callout--error')}>No G-code: fix the errors below, then generate again.</p>
        )}
      </Panel>
      <MachineSetupCard />
      <Panel title="Issues" count={sheet.issues.length}>
        <IssueList issues={sheet.issues} />
      </Panel>
    </>
  );
}
