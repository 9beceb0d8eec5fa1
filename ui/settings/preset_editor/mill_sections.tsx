// The mill's own sections of the preset editor: holding tabs, onion skin,
// corner relief and engraving. Each switch starts from its defaults; off
// takes the setting away again.
import { SegmentedControl, Switch } from '../../controls/choice';
import { Field } from '../../controls/field';
import { LengthInput, OptionalLengthInput } from '../../controls/inputs';
import { presetDefaults } from '../../app/forms';
import type { DraftMill } from '../preset_shared';
import { defaultTabs } from './preset_draft';
import { Group, Labelled, Row, type SectionProps } from './form_parts';
import { millChange } from './sections';

export function MillSections({ preset, units, advanced, change }: SectionProps) {
  const mill = preset.mill ?? null;
  const set = (patch: Partial<DraftMill>) => change(millChange(preset, patch));
  const tabs = mill?.tabs ?? null;
  const skin = mill?.onion_skin ?? null;
  const dogbones = mill?.dogbones ?? null;
  const engraving = mill?.engrave_depth_mm ?? null;
  return (
    <>
      <Group title="Holding Tabs" intro="Small bridges left in the cut so parts stay put until you break them out.">
        <Switch label="Use Tabs" checked={tabs !== null} onChange={(on) => set({ tabs: on ? defaultTabs(preset.thickness_mm) : null })} />
        {tabs && (
          <>
            <Row>
              <Labelled label="Width" hint="How wide each bridge stands at its top.">
                {(id) => <LengthInput id={id} ariaLabel="Tab width" mm={tabs.width_mm} units={units} onChange={(width_mm) => set({ tabs: { ...tabs, width_mm } })} />}
              </Labelled>
              <Labelled label="Height" hint="Stock left standing, up from the bottom.">
                {(id) => <LengthInput id={id} ariaLabel="Tab height" mm={tabs.height_mm} units={units} onChange={(height_mm) => set({ tabs: { ...tabs, height_mm } })} />}
              </Labelled>
              <Labelled label="Spacing" hint="The most between tabs along a cut.">
                {(id) => (
                  <LengthInput id={id} ariaLabel="Tab spacing" mm={tabs.spacing_mm} units={units} onChange={(spacing_mm) => set({ tabs: { ...tabs, spacing_mm } })} />
                )}
              </Labelled>
            </Row>
            {advanced && <Switch label="Tabs on Holes Too" checked={tabs.on_holes ?? false} onChange={(on_holes) => set({ tabs: { ...tabs, on_holes } })} />}
          </>
        )}
      </Group>
      <Group title="Onion Skin" intro="A thin layer left under every cut so parts stay put, then cut through at the end.">
        <Switch label="Use Onion Skin" checked={skin !== null} onChange={(on) => set({ onion_skin: on ? { thickness_mm: 0.5, final_pass: true } : undefined })} />
        {skin && (
          <>
            <Row>
              <Labelled label="Skin Thickness" hint="Stock left under each cut until the end.">
                {(id) => (
                  <LengthInput
                    id={id}
                    ariaLabel="Skin thickness"
                    mm={skin.thickness_mm}
                    units={units}
                    onChange={(thickness_mm) => set({ onion_skin: { ...skin, thickness_mm } })}
                  />
                )}
              </Labelled>
            </Row>
            <Switch
              label="Cut Through at the End"
              checked={skin.final_pass ?? presetDefaults.final_pass}
              onChange={(final_pass) => set({ onion_skin: { ...skin, final_pass } })}
            />
          </>
        )}
      </Group>
      <Group
        title="Corner Relief"
        intro="The tool reaches into each inside corner so square parts fit. Corners too sharp to reach within one tool width stay round. A relief cuts up to half a tool into the walls beside its corner, so keep other cuts farther away than that."
      >
        <Switch label="Use Dogbones" checked={dogbones !== null} onChange={(on) => set({ dogbones: on ? 'dogbone' : undefined })} />
        {dogbones && (
          <Field label="Style" hint={dogbones === 'dogbone' ? 'Into each corner along its middle.' : 'Along the longer side, so the notch shows in one wall.'}>
            <SegmentedControl
              ariaLabel="Style"
              value={dogbones}
              options={[
                { value: 'dogbone', label: 'Dogbone' },
                { value: 't_bone', label: 'T-Bone' },
              ]}
              onChange={(v) => set({ dogbones: v as DraftMill['dogbones'] })}
            />
          </Field>
        )}
      </Group>
      <Group title="Engraving" intro="Lines on the machine's Mark layers can be cut shallow, before the parts.">
        <Switch label="Engrave Mark Layers" checked={engraving !== null} onChange={(on) => set({ engrave_depth_mm: on ? 0.5 : null })} />
        {engraving !== null && (
          <Row>
            <Labelled label="Depth">
              {(id) => <OptionalLengthInput id={id} ariaLabel="Engraving depth" mm={engraving} units={units} onChange={(engrave_depth_mm) => set({ engrave_depth_mm })} />}
            </Labelled>
          </Row>
        )}
      </Group>
    </>
  );
}
