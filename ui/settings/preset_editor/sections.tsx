// The preset editor's sections that every process shares, shaped by the
// process: material and name, cutting, leads, small holes, heights and
// layout. Each shows the preset it is given and hands on field changes.
import { Ruler } from 'lucide-react';
import type { Process } from '../../app/forms';
import { presetDefaults } from '../../app/forms';
import { iconStroke } from '../../controls/buttons';
import { Field } from '../../controls/field';
import { SegmentedControl, Select, Switch } from '../../controls/choice';
import { LengthInput, NumberInput, OptionalLengthInput, OptionalNumberInput, SpeedInput, TextInput } from '../../controls/inputs';
import { processInfo } from '../../lib/preset_catalogue';
import { cx } from '../../styles/classes';
import { LeadEditor } from '../lead_editor';
import { newLaserDraft, newMillDraft, type DraftMill } from '../preset_shared';
import { completeLead, defaultSmallHoles } from './preset_draft';
import { Group, Labelled, patchMill, Row, type SectionProps } from './form_parts';

const mainWord: Record<Process, string> = { Plasma: 'amps', Laser: 'power', Mill: 'tool', Waterjet: 'quality' };

export const qualityOptions = [1, 2, 3, 4, 5].map((q) => ({
  value: String(q),
  label: `Q${q}${q === 1 ? ' Rough' : q === 5 ? ' Fine' : ''}`,
}));

/** A change of one mill field, starting from a new mill record when the preset has none. */
export function millChange(preset: SectionProps['preset'], patch: Partial<DraftMill>) {
  return { mill: patchMill(preset.mill ?? newMillDraft(), patch) };
}

function MainSetting({ preset, units, change }: SectionProps) {
  switch (preset.process) {
    case 'Plasma':
      return (
        <Labelled label="Amps">
          {(id) => (
            <NumberInput id={id} ariaLabel="Amps" value={preset.amps ?? null} integer min={1} max={1000} unit="A" onChange={(amps) => change({ amps })} />
          )}
        </Labelled>
      );
    case 'Laser':
      return (
        <Labelled label="Power">
          {(id) => (
            <NumberInput
              id={id}
              ariaLabel="Power"
              value={preset.laser?.power_percent ?? null}
              min={1}
              max={100}
              unit="%"
              onChange={(power_percent) => change({ laser: { ...(preset.laser ?? newLaserDraft()), power_percent } })}
            />
          )}
        </Labelled>
      );
    case 'Mill':
      return (
        <Labelled label="Tool Diameter" hint="The end mill's cutting width.">
          {(id) => (
            <LengthInput
              id={id}
              ariaLabel="Tool diameter"
              mm={preset.mill?.tool_diameter_mm ?? null}
              units={units}
              onChange={(tool_diameter_mm) => change(millChange(preset, { tool_diameter_mm }))}
            />
          )}
        </Labelled>
      );
    case 'Waterjet':
      return (
        <Labelled label="Quality">
          {(id) => (
            <Select
              id={id}
              ariaLabel="Quality"
              placeholder="Choose"
              value={preset.waterjet?.quality == null ? null : String(preset.waterjet.quality)}
              options={qualityOptions}
              onChange={(q) => change({ waterjet: { quality: Number(q) } })}
            />
          )}
        </Labelled>
      );
  }
}

export function MaterialSection(props: SectionProps) {
  const { preset, change, advanced } = props;
  const mill = preset.process === 'Mill';
  return (
    <Group title="Material">
      <Row>
        <Labelled label="Material">
          {(id) => <TextInput id={id} ariaLabel="Material" value={preset.material} onChange={(material) => change({ material })} />}
        </Labelled>
        <Labelled label="Thickness">
          {(id) => (
            <LengthInput id={id} ariaLabel="Thickness" mm={preset.thickness_mm} units={props.units} onChange={(thickness_mm) => change({ thickness_mm })} />
          )}
        </Labelled>
        <MainSetting {...props} />
      </Row>
      <Labelled label="Name" hint={`Fills in from the material, thickness and ${mainWord[preset.process]}.`}>
        {(id) => <TextInput id={id} ariaLabel="Preset name" value={preset.name} onChange={(name) => change({ name })} />}
      </Labelled>
      {advanced && (
        <Labelled
          label="Operator Note"
          hint={`Shown in Preview, such as ${mill ? 'which end mill to load' : 'which cut chart to pick on the controller'}. Also in the G-code header when the post writes comments.`}
        >
          {(id) => <TextInput id={id} ariaLabel="Operator note" value={preset.note} onChange={(note) => change({ note })} />}
        </Labelled>
      )}
    </Group>
  );
}

const cuttingIntro: Record<Process, string> = {
  Plasma: "From the shop's tool table, such as SheetCAM's. Kerf is the measured cut width.",
  Laser: 'From a test cut on this material. Kerf is the measured cut width.',
  Mill: "From the tool maker's chart, or what has worked on this stock.",
  Waterjet: "From the waterjet maker's cutting data for this quality. Kerf is the measured cut width.",
};

export const saveFirst = 'Save the preset first';

interface CuttingProps extends SectionProps {
  /** Opens the kerf calibration; none for a new preset. */
  onCalibrate: (() => void) | null;
}

function CalibrateLink({ onCalibrate }: { onCalibrate: (() => void) | null }) {
  return (
    <button
      type="button"
      className={cx('link-btn', 'link-btn--inline')}
      disabled={!onCalibrate}
      title={onCalibrate ? undefined : saveFirst}
      onClick={() => onCalibrate?.()}
    >
      <Ruler size={12} strokeWidth={iconStroke} aria-hidden /> Calibrate from a Coupon
    </button>
  );
}

function PierceDelay({ preset, change }: SectionProps) {
  return (
    <Labelled label="Pierce Delay" hint="In the time estimate, and in the file for posts that write {pierce_delay}.">
      {(id) => (
        <NumberInput id={id} ariaLabel="Pierce delay" value={preset.pierce_delay_s} min={0} unit="s" onChange={(pierce_delay_s) => change({ pierce_delay_s })} />
      )}
    </Labelled>
  );
}

function MillCutting({ preset, units, advanced, change }: SectionProps) {
  const mill = preset.mill ?? null;
  const ramping = mill?.ramp_angle_deg != null;
  const set = (patch: Partial<DraftMill>) => change(millChange(preset, patch));
  return (
    <>
      <Row>
        <Labelled label="Feed Rate" hint="Along the cut.">
          {(id) => <SpeedInput id={id} ariaLabel="Feed rate" mmMin={preset.feed_mm_min} units={units} onChange={(feed_mm_min) => change({ feed_mm_min })} />}
        </Labelled>
        <Labelled label="Spindle Speed">
          {(id) => (
            <NumberInput
              id={id}
              ariaLabel="Spindle speed"
              value={mill?.spindle_rpm ?? null}
              integer
              min={1}
              max={200000}
              unit="rpm"
              onChange={(spindle_rpm) => set({ spindle_rpm })}
            />
          )}
        </Labelled>
        <Labelled label="Plunge Rate" hint="Down into the stock.">
          {(id) => (
            <SpeedInput id={id} ariaLabel="Plunge rate" mmMin={mill?.plunge_mm_min ?? null} units={units} onChange={(plunge_mm_min) => set({ plunge_mm_min })} />
          )}
        </Labelled>
      </Row>
      <Row>
        <Labelled label="Depth per Pass" hint="The most the tool goes down in one pass.">
          {(id) => (
            <LengthInput id={id} ariaLabel="Depth per pass" mm={mill?.step_down_mm ?? null} units={units} onChange={(step_down_mm) => set({ step_down_mm })} />
          )}
        </Labelled>
        <Field label="Entry" hint={ramping ? 'Slope down along the cut.' : 'Plunge into the scrap beside the cut.'}>
          <SegmentedControl
              ariaLabel="Entry"
              value={ramping ? 'Ramp' : 'Plunge'}
              options={[
                { value: 'Plunge', label: 'Plunge' },
                { value: 'Ramp', label: 'Ramp' },
              ]}
              onChange={(v) => set({ ramp_angle_deg: v === 'Ramp' ? 3 : null })}
            />
        </Field>
        {advanced && ramping && (
          <Labelled label="Ramp Angle" hint="The steepest slope down a cut.">
            {(id) => (
              <NumberInput id={id} ariaLabel="Ramp angle" value={mill?.ramp_angle_deg ?? null} min={0.1} max={45} unit="°" onChange={(ramp_angle_deg) => set({ ramp_angle_deg })} />
            )}
          </Labelled>
        )}
        {advanced && (
          <Labelled label="Pocket Stepover">
            {(id) => (
              <NumberInput id={id} ariaLabel="Pocket stepover" value={mill?.stepover_pct ?? 40} min={5} max={50} unit="%" onChange={(stepover_pct) => set({ stepover_pct })} />
            )}
          </Labelled>
        )}
        {advanced && (
          <Labelled label="Cut Past the Stock" hint="How far into the board under the stock the last pass goes.">
            {(id) => (
              <LengthInput
                id={id}
                ariaLabel="Cut past the stock"
                mm={mill?.breakthrough_mm ?? presetDefaults.breakthrough_mm}
                units={units}
                allowZero
                onChange={(breakthrough_mm) => set({ breakthrough_mm })}
              />
            )}
          </Labelled>
        )}
      </Row>
    </>
  );
}

export function CuttingSection(props: CuttingProps) {
  const { preset, units, advanced, change, onCalibrate } = props;
  const kerf = (
    <Labelled label="Kerf Width" hint={<CalibrateLink onCalibrate={onCalibrate} />}>
      {(id) => <LengthInput id={id} ariaLabel="Kerf width" mm={preset.kerf_mm ?? null} units={units} onChange={(kerf_mm) => change({ kerf_mm })} />}
    </Labelled>
  );
  const feed = (
    <Labelled label="Feed Rate">
      {(id) => <SpeedInput id={id} ariaLabel="Feed rate" mmMin={preset.feed_mm_min} units={units} onChange={(feed_mm_min) => change({ feed_mm_min })} />}
    </Labelled>
  );
  let body;
  if (preset.process === 'Mill') {
    body = <MillCutting {...props} />;
  } else if (preset.process === 'Laser') {
    body = (
      <>
        <Row>
          {kerf}
          {feed}
          <Labelled label="Passes" hint="The whole job again, so nothing comes loose before the last.">
            {(id) => (
              <NumberInput
                id={id}
                ariaLabel="Passes"
                value={preset.laser?.passes ?? presetDefaults.passes}
                integer
                min={1}
                max={50}
                onChange={(passes) => change({ laser: { ...(preset.laser ?? newLaserDraft()), passes } })}
              />
            )}
          </Labelled>
        </Row>
        {advanced && (
          <Row>
            <PierceDelay {...props} />
          </Row>
        )}
      </>
    );
  } else {
    body = (
      <Row>
        {kerf}
        {feed}
        <PierceDelay {...props} />
      </Row>
    );
  }
  return (
    <Group title="Cutting" intro={cuttingIntro[preset.process]}>
      {body}
    </Group>
  );
}

export function LeadsSection({ preset, units, advanced, change }: SectionProps) {
  const cutting = preset.process !== 'Mill';
  const more = advanced && cutting;
  const beam = processInfo[preset.process].beam.toLowerCase();
  return (
    <Group title="Leads" intro={`On the scrap side of every cut.${more ? ` A lead-out leaves the cut before the ${beam} goes off.` : ''}`}>
      {/* The lead-in always stays a lead: clearing it is ignored. */}
      <LeadEditor label="Lead-In" lead={preset.lead_in} units={units} onChange={(lead) => lead && change({ lead_in: lead })} />
      {more && (
        <>
          <LeadEditor label="Lead-Out" lead={preset.lead_out ?? null} fallback={preset.lead_in} units={units} onChange={(lead_out) => change({ lead_out })} />
          <Row>
            <Labelled label="Overcut" hint="Past the start point, to close the cut.">
              {(id) => (
                <LengthInput
                  id={id}
                  ariaLabel="Overcut"
                  mm={preset.overcut_mm ?? presetDefaults.overcut_mm}
                  units={units}
                  allowZero
                  onChange={(overcut_mm) => change({ overcut_mm })}
                />
              )}
            </Labelled>
          </Row>
          <Switch
            label="One Pierce per Block"
            checked={preset.chain_blocks ?? presetDefaults.chain_blocks}
            onChange={(chain_blocks) => change({ chain_blocks })}
          />
        </>
      )}
    </Group>
  );
}

export function SmallHolesSection({ preset, units, change }: SectionProps) {
  const mill = preset.process === 'Mill';
  const holes = preset.small_holes ?? null;
  return (
    <Group
      title="Small Holes"
      intro={mill ? 'Holes up to a size can cut slower, with their own lead-in.' : 'Holes up to a size can cut slower, with their own lead-in and lead-out, for rounder holes.'}
    >
      <Switch label="Use Small-Hole Settings" checked={holes !== null} onChange={(on) => change({ small_holes: on ? defaultSmallHoles(preset) : null })} />
      {holes && (
        <>
          <Row>
            <Labelled label="Holes Up To" hint="Across: the larger side of the hole as drawn.">
              {(id) => (
                <LengthInput
                  id={id}
                  ariaLabel="Small hole size"
                  mm={holes.max_size_mm}
                  units={units}
                  onChange={(max_size_mm) => change({ small_holes: { ...holes, max_size_mm } })}
                />
              )}
            </Labelled>
            <Labelled label="Feed" hint="Share of the feed rate above.">
              {(id) => (
                <NumberInput
                  id={id}
                  ariaLabel="Small hole feed"
                  value={holes.feed_percent}
                  min={1}
                  max={100}
                  unit="%"
                  onChange={(feed_percent) => change({ small_holes: { ...holes, feed_percent } })}
                />
              )}
            </Labelled>
          </Row>
          <LeadEditor
            label="Lead-In"
            lead={holes.lead_in}
            units={units}
            onChange={(lead) => {
              const done = lead && completeLead(lead);
              if (done) change({ small_holes: { ...holes, lead_in: done } });
            }}
          />
          {!mill && (
            <LeadEditor
              label="Lead-Out"
              lead={holes.lead_out ?? null}
              fallback={holes.lead_in}
              units={units}
              onChange={(lead) => {
                if (!lead) return change({ small_holes: { ...holes, lead_out: null } });
                const done = completeLead(lead);
                if (done) change({ small_holes: { ...holes, lead_out: done } });
              }}
            />
          )}
        </>
      )}
    </Group>
  );
}

export function HeightsSection({ preset, units, change }: SectionProps) {
  return (
    <Group
      title={preset.process === 'Waterjet' ? 'Head Heights' : 'Torch Heights'}
      intro="For posts that move Z (Settings > Machine > Heights). Leave them empty when the controller sets the heights."
    >
      <Row>
        <Labelled label="Pierce Height">
          {(id) => (
            <OptionalLengthInput id={id} ariaLabel="Pierce height" mm={preset.pierce_height_mm ?? null} units={units} onChange={(pierce_height_mm) => change({ pierce_height_mm })} />
          )}
        </Labelled>
        <Labelled label="Cut Height">
          {(id) => (
            <OptionalLengthInput id={id} ariaLabel="Cut height" mm={preset.cut_height_mm ?? null} units={units} onChange={(cut_height_mm) => change({ cut_height_mm })} />
          )}
        </Labelled>
        <Labelled label="Plunge Rate" hint="Down from pierce to cut height.">
          {(id) => (
            <SpeedInput id={id} ariaLabel="Plunge rate" optional mmMin={preset.plunge_mm_min ?? null} units={units} onChange={(plunge_mm_min) => change({ plunge_mm_min })} />
          )}
        </Labelled>
        {preset.process === 'Plasma' && (
          <Labelled label="THC Voltage" hint="For controllers that read it from the file.">
            {(id) => (
              <OptionalNumberInput id={id} ariaLabel="THC voltage" value={preset.thc_volts ?? null} decimals={2} unit="V" onChange={(thc_volts) => change({ thc_volts })} />
            )}
          </Labelled>
        )}
      </Row>
    </Group>
  );
}

export function LayoutSection({ preset, units, change }: SectionProps) {
  return (
    <Group title="Layout">
      <Row>
        <Labelled label="Part Spacing" hint={preset.process === 'Mill' ? 'At least the tool diameter.' : 'At least the kerf width.'}>
          {(id) => (
            <LengthInput id={id} ariaLabel="Part spacing" mm={preset.part_spacing_mm} units={units} onChange={(part_spacing_mm) => change({ part_spacing_mm })} />
          )}
        </Labelled>
        <Labelled label="Edge Margin" hint="Kept clear on every side of the sheet.">
          {(id) => (
            <LengthInput id={id} ariaLabel="Edge margin" mm={preset.edge_margin_mm} units={units} allowZero onChange={(edge_margin_mm) => change({ edge_margin_mm })} />
          )}
        </Labelled>
      </Row>
    </Group>
  );
}
