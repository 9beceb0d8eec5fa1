// The process the job is cut with: the machine's presets (only those of the
// stock piece's material and thickness when the sheet comes from stock), a
// warning when the job was set up for another kind of machine, a callout when
// the saved preset changed since the job took its copy, the preset's main
// settings, and for a router the measured stock thickness.
import { useId } from 'react';
import { Plus } from 'lucide-react';
import type { ProcessPreset } from '../../app/forms';
import { machineUnits, presetDefaults } from '../../app/forms';
import { presetOfMachine, presetsOfMachine, useAppStore } from '../../app/app_store';
import { useStockStore } from '../../app/stock_store';
import { Button } from '../../controls/buttons';
import { Select, type SelectOption } from '../../controls/choice';
import { Field } from '../../controls/field';
import { OptionalLengthInput } from '../../controls/inputs';
import { formatLength, formatLengthNumber, formatNumber, formatSpeed, type Units } from '../../lib/units';
import { liveItems, sameStock } from '../../lib/stock_queries';
import { differenceLabel, differenceText, presetDifferences, processInfo, processOf } from '../../lib/preset_catalogue';
import { openSettingsGuarded } from '../../job/admin_actions';
import { useJobStore } from '../../job/job_store';
import { cx } from '../../styles/classes';
import { DetailRow, SideSection } from './frames';

const savedWithJob = 'Saved with this job';

/** A length with 4 decimals in inches and 2 in millimetres. */
const fineLength = (mm: number, units: Units) => formatLength(mm, units, units === 'in' ? 4 : 2);

/** Whether a measured thickness is more than a quarter off the preset's. */
export function thicknessFarOff(measured: number | null, preset: ProcessPreset): boolean {
  return measured !== null && Math.abs(measured - preset.thickness_mm) > preset.thickness_mm / 4;
}

export function PresetDriftCallout({ preset }: { preset: ProcessPreset }) {
  const machineId = useAppStore((s) => s.machine?.id ?? null);
  const presets = useAppStore((s) => s.presets);
  const kept = useJobStore((s) => s.keptPreset);
  const units = useAppStore((s) => machineUnits(s.machine));
  const current = machineId === null ? null : presetOfMachine(presets, machineId, preset.id)?.preset;
  if (!current) return null;
  const changes = presetDifferences(preset, current);
  if (changes.length === 0 || kept === JSON.stringify(current)) return null;
  return (
    <div className={cx('preset-drift')} role="status">
      <p>This job has an older copy of {current.name}.</p>
      <ul>
        {changes.map((key) => (
          <li key={key}>
            {differenceLabel(key)}: {differenceText(key, preset, units)} → {differenceText(key, current, units)}
          </li>
        ))}
      </ul>
      <div className={cx('preset-drift__actions')}>
        <Button size="sm" variant="primary" onClick={() => useJobStore.getState().setPreset(current)}>
          Use Current Preset
        </Button>
        <Button size="sm" onClick={() => useJobStore.getState().keepPreset(JSON.stringify(current))}>
          Keep Saved
        </Button>
      </div>
    </div>
  );
}

export function PresetDetails({ preset, units }: { preset: ProcessPreset; units: Units }) {
  const p = preset;
  const rows: [string, string][] = [['Thickness', formatLength(p.thickness_mm, units)]];
  if (p.process === 'Plasma') rows.push(['Amps', `${p.amps ?? presetDefaults.amps} A`]);
  if (p.process === 'Waterjet' && p.waterjet) rows.push(['Quality', `Q${p.waterjet.quality}`]);
  if (p.process === 'Laser' && p.laser) {
    rows.push(['Power', `${formatNumber(p.laser.power_percent, 1)} %`]);
    const passes = p.laser.passes ?? presetDefaults.passes;
    if (passes > 1) rows.push(['Passes', String(passes)]);
  }
  const mill = p.process === 'Mill' ? p.mill : undefined;
  if (mill) {
    rows.push(['Tool', fineLength(mill.tool_diameter_mm, units)]);
    rows.push(['Spindle', `${Math.round(mill.spindle_rpm).toLocaleString()} rpm`]);
  }
  if (p.process !== 'Mill') rows.push(['Kerf', fineLength(p.kerf_mm ?? presetDefaults.kerf_mm, units)]);
  rows.push(['Feed', formatSpeed(p.feed_mm_min, units)]);
  if (mill) {
    rows.push(['Depth per Pass', formatLength(mill.step_down_mm, units)]);
    rows.push(['Tabs', mill.tabs ? `${formatLength(mill.tabs.width_mm, units)} wide` : 'Off']);
  }
  rows.push(['Part Spacing', formatLength(p.part_spacing_mm, units)]);
  rows.push(['Edge Margin', formatLength(p.edge_margin_mm, units)]);
  return (
    <dl className={cx('details')}>
      {rows.map(([label, value]) => (
        <DetailRow key={label} label={label} value={value} />
      ))}
    </dl>
  );
}

export function MeasuredThicknessField({ preset, units }: { preset: ProcessPreset; units: Units }) {
  const thickness = useJobStore((s) => s.doc.thickness);
  const id = useId();
  return (
    <Field
      label="Measured Thickness"
      htmlFor={id}
      error={thicknessFarOff(thickness, preset) ? "More than a quarter off the preset's thickness. Measure again." : null}
    >
      <OptionalLengthInput
        id={id}
        ariaLabel="Measured stock thickness"
        mm={thickness}
        units={units}
        placeholder={formatLengthNumber(preset.thickness_mm, units, units === 'in' ? 4 : 2)}
        onChange={(mm) => useJobStore.getState().setThickness(mm)}
      />
    </Field>
  );
}

function AddPresets() {
  return (
    <Button size="sm" icon={Plus} onClick={() => void openSettingsGuarded('presets')}>
      Add Presets
    </Button>
  );
}

export function ProcessCard() {
  const machine = useAppStore((s) => s.machine);
  const presets = useAppStore((s) => s.presets);
  const preset = useJobStore((s) => s.doc.preset);
  const stock = useJobStore((s) => s.doc.stock);
  const inventory = useStockStore((s) => s.inventory);
  const units = machineUnits(machine);
  const piece = stock ? liveItems(inventory).find((i) => i.id === stock) : undefined;
  const candidates = (machine ? presetsOfMachine(presets, machine.id) : [])
    .map((e) => e.preset)
    .filter((p) => !piece || sameStock(piece, p.material, p.thickness_mm));
  const mismatch = preset !== null && preset.process !== processOf(machine);

  const options: SelectOption[] = candidates.map((p) => ({
    value: p.id,
    label: p.name,
    hint: `${p.material}, ${formatLength(p.thickness_mm, units)}`,
  }));
  if (preset && !mismatch && !candidates.some((p) => p.id === preset.id)) {
    options.push({ value: preset.id, label: preset.name, hint: savedWithJob });
  }

  if (options.length === 0) {
    return (
      <SideSection title="Process">
        <p className={cx('side-note')}>
          {piece ? `No presets for ${piece.material}, ${formatLength(piece.thickness_mm, units)}.` : 'No presets yet.'}
        </p>
        <AddPresets />
      </SideSection>
    );
  }

  const choose = (id: string) => {
    const picked = candidates.find((p) => p.id === id);
    if (picked) useJobStore.getState().setPreset(picked);
  };
  return (
    <SideSection title="Process">
      <Select
        ariaLabel="Process"
        placeholder="Choose a Process"
        value={mismatch || !preset ? null : preset.id}
        options={options}
        onChange={choose}
      />
      {mismatch && preset && (
        <p className={cx('side-note', 'side-note__warn')}>
          This job was set up for {processInfo[preset.process].noun}. Choose a process for this machine.
        </p>
      )}
      {preset && !mismatch && (
        <>
          <PresetDriftCallout preset={preset} />
          <PresetDetails preset={preset} units={units} />
          {preset.process === 'Mill' && <MeasuredThicknessField preset={preset} units={units} />}
        </>
      )}
    </SideSection>
  );
}
