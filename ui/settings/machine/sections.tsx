// The machine page's sections of plain fields: each shows the working copy
// and hands every change on as new values of its keys.
import { useId } from 'react';
import { FolderOpen, Plus, Trash2 } from 'lucide-react';
import type { FeatureKind, MachineProfile, MilledLayer, StockSize, WorkUnits } from '../../app/forms';
import { machineCornerSlowdown, machineMilledLayers, machineOffcutSizes, machineOffcutSmallest, machineProcess, machineRecutClearance } from '../../app/forms';
import { Button, IconButton } from '../../controls/buttons';
import { Select, Switch } from '../../controls/choice';
import { Field } from '../../controls/field';
import { LengthInput, OptionalLengthInput, TextInput, lengthText } from '../../controls/inputs';
import { cx } from '../../styles/classes';
import { PostChoice, PostLength, PostNumber, PostSpeed } from '../post_form/post_inputs';
import { postDefaults, type PostPatch } from '../post_form/post_patch';
import type { FolderTest } from './editor';
import { hasPlateMarker, markerCodesKnown, newOffcutSize, newStockSize, withCornerSlowdown, withPlateMarker } from './edits';
import { FormGroup, Narrow } from './form_group';
import { oversizeStockWarning, splitLayerList } from './shared';

export interface SectionProps {
  m: MachineProfile;
  edit: (patch: Partial<MachineProfile>) => void;
  editPost: (patch: PostPatch) => void;
  replace: (m: MachineProfile) => void;
}

const unitChoices = [
  { value: 'in' as const, label: 'Inches' },
  { value: 'mm' as const, label: 'Millimeters' },
];

export function MachineFields({ m, edit, advanced }: SectionProps & { advanced: boolean }) {
  const nameId = useId();
  const units = m.display_units;
  const mill = machineProcess(m) === 'Mill';
  return (
    <FormGroup title="Machine">
      <div className={cx('form-row')}>
        <Field label="Name" htmlFor={nameId}>
          <TextInput id={nameId} ariaLabel="Machine name" value={m.name} onChange={(name) => edit({ name })} />
        </Field>
        <PostChoice
          label="Display Units"
          ariaLabel="Display units"
          value={units}
          options={unitChoices}
          onChange={(display_units: WorkUnits) => edit({ display_units })}
        />
      </div>
      <div className={cx('form-row')}>
        <PostLength
          label="Bed X Travel"
          ariaLabel="Bed X travel"
          hint="Every file is checked against the bed before it is written."
          mm={m.bed_mm.x}
          units={units}
          allowZero
          onChange={(x) => edit({ bed_mm: { ...m.bed_mm, x } })}
        />
        <PostLength
          label="Bed Y Travel"
          ariaLabel="Bed Y travel"
          mm={m.bed_mm.y}
          units={units}
          allowZero
          onChange={(y) => edit({ bed_mm: { ...m.bed_mm, y } })}
        />
      </div>
      {advanced && (
        <div className={cx('form-row')}>
          <PostChoice
            label="Cut Direction"
            ariaLabel="Cut direction"
            hint={
              mill
                ? 'Climb cuts outlines clockwise and holes counterclockwise, for a spindle that turns clockwise (M3). Conventional runs the other way.'
                : 'Climb cuts outlines clockwise and holes counterclockwise. Conventional runs the other way.'
            }
            value={m.cut_direction}
            options={[
              { value: 'Climb' as const, label: 'Climb' },
              { value: 'Conventional' as const, label: 'Conventional' },
            ]}
            onChange={(cut_direction) => edit({ cut_direction })}
          />
        </div>
      )}
    </FormGroup>
  );
}

export function TableFolderSection({
  m,
  folderTest,
  onFolder,
  onBrowse,
  onTest,
}: {
  m: MachineProfile;
  folderTest: FolderTest | null;
  onFolder: (text: string) => void;
  onBrowse: () => void;
  onTest: () => void;
}) {
  return (
    <FormGroup title="Table Folder" intro="Where Send to Table writes jobs: a folder the machine's controller reads, such as a network share.">
      <div className={cx('folder-pick')}>
        <TextInput mono ariaLabel="Table folder" placeholder="Not Set" value={m.hot_folder ?? ''} onChange={onFolder} />
        <Button icon={FolderOpen} onClick={onBrowse}>
          Browse
        </Button>
        <Button disabled={m.hot_folder === null} onClick={onTest}>
          Test Folder
        </Button>
      </div>
      {folderTest && (
        <p className={cx(folderTest.ok ? 'ok-text' : 'error-text')} role="status">
          {folderTest.text}
        </p>
      )}
    </FormGroup>
  );
}

/** A length in a table cell; an entry that shows as the value already changes nothing. */
function CellLength({ mm, units, ariaLabel, onChange }: { mm: number; units: WorkUnits; ariaLabel: string; onChange: (mm: number) => void }) {
  return (
    <LengthInput
      mm={mm}
      units={units}
      ariaLabel={ariaLabel}
      onChange={(v) => {
        if (lengthText(v, units) !== lengthText(mm, units)) onChange(v);
      }}
    />
  );
}

interface SizeNames {
  name: string;
  width: string;
  length: string;
}

function SizeTable({ sizes, units, names, onChange }: { sizes: StockSize[]; units: WorkUnits; names: SizeNames; onChange: (sizes: StockSize[]) => void }) {
  const put = (i: number, size: StockSize) => onChange(sizes.map((s, j) => (j === i ? size : s)));
  return (
    <table className={cx('grid-table')}>
      <thead>
        <tr>
          <th>Name</th>
          <th>Width (X)</th>
          <th>Length (Y)</th>
          <th>
            <span className={cx('sr-only')}>Remove</span>
          </th>
        </tr>
      </thead>
      <tbody>
        {sizes.map((s, i) => (
          <tr key={i}>
            <td>
              <TextInput ariaLabel={names.name} value={s.name} onChange={(name) => put(i, { ...s, name })} />
            </td>
            <td>
              <CellLength mm={s.w_mm} units={units} ariaLabel={names.width} onChange={(w_mm) => put(i, { ...s, w_mm })} />
            </td>
            <td>
              <CellLength mm={s.l_mm} units={units} ariaLabel={names.length} onChange={(l_mm) => put(i, { ...s, l_mm })} />
            </td>
            <td>
              <IconButton icon={Trash2} label="Remove This Size" onClick={() => onChange(sizes.filter((_, j) => j !== i))} />
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function StockSizesSection({ m, edit, advanced }: SectionProps & { advanced: boolean }) {
  const warning = oversizeStockWarning(m);
  return (
    <FormGroup title="Stock Sizes" intro="Sheet sizes engineers pick from. Width runs along X.">
      <SizeTable
        sizes={m.stock_sizes}
        units={m.display_units}
        names={{ name: 'Stock size name', width: 'Stock width', length: 'Stock length' }}
        onChange={(stock_sizes) => edit({ stock_sizes })}
      />
      <div className={cx('button-row')}>
        <Button size="sm" icon={Plus} onClick={() => edit({ stock_sizes: [...m.stock_sizes, newStockSize()] })}>
          Add Size
        </Button>
      </div>
      {warning && (
        <div className={cx('callout', 'callout--warn')} role="status">
          {warning}
        </div>
      )}
      {advanced && (
        <Narrow>
          <PostLength
            label="Clearance From Earlier Cuts"
            ariaLabel="Clearance from earlier cuts"
            mm={machineRecutClearance(m)}
            units={m.display_units}
            allowZero
            onChange={(recut_clearance_mm) => edit({ recut_clearance_mm })}
          />
        </Narrow>
      )}
    </FormGroup>
  );
}

export function OffcutsSection({ m, edit }: SectionProps) {
  const sizes = machineOffcutSizes(m);
  // The native writer leaves an empty list out.
  const put = (next: StockSize[]) => edit({ offcut_sizes: next.length > 0 ? next : undefined });
  return (
    <FormGroup title="Offcuts" intro="Sizes to cut leftovers into for another machine, such as a laser. Generate offers to cut them off when a layout leaves room.">
      {sizes.length > 0 && (
        <SizeTable sizes={sizes} units={m.display_units} names={{ name: 'Offcut name', width: 'Offcut width', length: 'Offcut length' }} onChange={put} />
      )}
      <div className={cx('button-row')}>
        <Button size="sm" icon={Plus} onClick={() => put([...sizes, newOffcutSize()])}>
          Add Offcut Size
        </Button>
      </div>
      {sizes.length > 0 && (
        <Narrow>
          <PostNumber
            label="Smallest Piece"
            hint="A leftover this close to a size each way is cut off whole."
            ariaLabel="Smallest offcut"
            value={Math.round(machineOffcutSmallest(m) * 100)}
            integer
            min={50}
            max={100}
            unit="%"
            onChange={(v) => edit({ offcut_smallest: v / 100 })}
          />
        </Narrow>
      )}
    </FormGroup>
  );
}

export function PlateMarkerSection({ m, editPost, replace, template }: SectionProps & { template: MachineProfile | null }) {
  const kind = machineProcess(m) === 'Waterjet' ? 'Waterjet' : 'Table';
  const on = hasPlateMarker(m);
  return (
    <FormGroup title="Plate Marker" intro="Mark lines are drawn with the plate marker before any cutting.">
      {markerCodesKnown(m, template) ? (
        <Switch label={`This ${kind} Has a Plate Marker`} checked={on} onChange={(next) => replace(withPlateMarker(m, next, template))} />
      ) : (
        <p className={cx('muted')}>Set the marker codes under Post, in Advanced.</p>
      )}
      {on && (
        <Narrow>
          <PostSpeed
            label="Mark Speed"
            ariaLabel="Mark speed"
            mmMin={m.post.mark_feed_mm_min ?? postDefaults.mark_feed_mm_min}
            units={m.display_units}
            onChange={(mark_feed_mm_min) => editPost({ mark_feed_mm_min })}
          />
        </Narrow>
      )}
    </FormGroup>
  );
}

const toolWords = { Plasma: 'torch', Laser: 'beam', Waterjet: 'jet', Mill: 'tool' } as const;

export function CornerSlowdownSection({ m, edit, replace }: SectionProps) {
  const slowdown = machineCornerSlowdown(m);
  return (
    <FormGroup title="Corner Slowdown" intro={`Slows the ${toolWords[machineProcess(m)]} into and out of sharp corners on this machine.`}>
      <Switch label="Slow Down at Corners" checked={slowdown !== null} onChange={(on) => replace(withCornerSlowdown(m, on))} />
      {slowdown && (
        <div className={cx('form-row', 'form-row--3')}>
          <PostNumber
            label="Corners Turning More Than"
            ariaLabel="Corner angle"
            value={slowdown.angle_deg}
            min={1}
            max={179}
            unit="°"
            onChange={(angle_deg) => edit({ corner_slowdown: { ...slowdown, angle_deg } })}
          />
          <PostNumber
            label="Corner Feed"
            ariaLabel="Corner feed"
            value={Math.round(slowdown.feed_share * 100)}
            integer
            min={10}
            max={100}
            unit="%"
            onChange={(v) => edit({ corner_slowdown: { ...slowdown, feed_share: v / 100 } })}
          />
          <PostLength
            label="Slow For"
            ariaLabel="Corner slowdown distance"
            mm={slowdown.distance_mm}
            units={m.display_units}
            onChange={(distance_mm) => edit({ corner_slowdown: { ...slowdown, distance_mm } })}
          />
        </div>
      )}
    </FormGroup>
  );
}

/** A comma-separated layer list, committed when the field is left. */
function LayerListField({ label, hint, ariaLabel, layers, onChange }: { label: string; hint: string; ariaLabel: string; layers: string[]; onChange: (layers: string[]) => void }) {
  const id = useId();
  return (
    <Field label={label} hint={hint} htmlFor={id}>
      <TextInput id={id} ariaLabel={ariaLabel} commitOnBlur value={layers.join(', ')} onChange={(text) => onChange(splitLayerList(text))} />
    </Field>
  );
}

const markHints = {
  Plasma: 'Comma separated, any case. Drawn with the marker.',
  Waterjet: 'Comma separated, any case. Drawn with the marker.',
  Laser: 'Comma separated, any case. Engraved with the post\'s engraving codes.',
  Mill: 'Comma separated, any case. Engraved when the preset has an engraving depth.',
} as const;

export function LayerRulesSection({ m, edit }: SectionProps) {
  const process = machineProcess(m);
  const marks = process === 'Plasma' || process === 'Waterjet';
  const mill = process === 'Mill';
  return (
    <FormGroup
      title="Layer Rules"
      intro={`Each layer of a DXF, or group of an SVG, is cut, ${marks ? 'marked' : 'engraved'}, or skipped. Every layer not listed here is cut${mill ? ', except one named for a pocket, drill or engraving, such as POCKET_6mm' : ''}.`}
    >
      <div className={cx('form-row')}>
        <LayerListField
          label={marks ? 'Layers to Mark' : 'Layers to Engrave'}
          hint={markHints[process]}
          ariaLabel="Layers to mark"
          layers={m.mark_layers ?? []}
          onChange={(mark_layers) => edit({ mark_layers })}
        />
        <LayerListField
          label="Layers to Skip"
          hint="Comma separated, any case. Left out entirely."
          ariaLabel="Layers to skip"
          layers={m.ignore_layers ?? []}
          onChange={(ignore_layers) => edit({ ignore_layers })}
        />
      </div>
      {mill && <MilledLayerTable m={m} edit={edit} />}
    </FormGroup>
  );
}

const kindChoices: { value: FeatureKind; label: string }[] = [
  { value: 'Pocket', label: 'Pocket' },
  { value: 'Drill', label: 'Drill' },
  { value: 'Engrave', label: 'Engrave' },
];

/** A milled layer with its depth set, or left out for none. */
function layerWith(layer: MilledLayer, depth: number | null): MilledLayer {
  return depth === null ? { layer: layer.layer, kind: layer.kind } : { ...layer, depth_mm: depth };
}

export function MilledLayerTable({ m, edit }: Pick<SectionProps, 'm' | 'edit'>) {
  const layers = machineMilledLayers(m);
  const units = m.display_units;
  const put = (next: MilledLayer[]) => edit({ milled_layers: next.length > 0 ? next : undefined });
  const putAt = (i: number, layer: MilledLayer) => put(layers.map((l, j) => (j === i ? layer : l)));
  return (
    <>
      <p className={cx('muted')}>Layers named like POCKET_6mm, DRILL or ENGRAVE_0.5mm always work. A depth without mm or in is in the drawing's units.</p>
      {layers.length > 0 && (
        <table className={cx('grid-table')}>
          <thead>
            <tr>
              <th>Layer</th>
              <th>Cut As</th>
              <th>Depth</th>
              <th>
                <span className={cx('sr-only')}>Remove</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {layers.map((l, i) => (
              <tr key={i}>
                <td>
                  <TextInput ariaLabel="Layer name" commitOnBlur value={l.layer} onChange={(layer) => putAt(i, { ...l, layer })} />
                </td>
                <td>
                  <Select ariaLabel="Cut as" value={l.kind} options={kindChoices} onChange={(kind) => putAt(i, { ...l, kind: kind as FeatureKind })} />
                </td>
                <td>
                  <OptionalLengthInput
                    ariaLabel="Layer depth"
                    mm={l.depth_mm ?? null}
                    units={units}
                    placeholder={l.kind === 'Drill' ? 'Through' : 'Per Part'}
                    onChange={(depth) => {
                      if (lengthText(depth, units) !== lengthText(l.depth_mm ?? null, units)) putAt(i, layerWith(l, depth));
                    }}
                  />
                </td>
                <td>
                  <IconButton icon={Trash2} label="Remove This Layer" onClick={() => put(layers.filter((_, j) => j !== i))} />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <div className={cx('button-row')}>
        <Button size="sm" icon={Plus} onClick={() => put([...layers, { layer: '', kind: 'Pocket' }])}>
          Add Milled Layer
        </Button>
      </div>
    </>
  );
}

export function EstimatesSection({ m, edit }: SectionProps) {
  const process = machineProcess(m);
  const waterjet = process === 'Waterjet';
  return (
    <FormGroup title="Estimates" intro="Only used for the time estimate.">
      <div className={cx('form-row')}>
        <PostSpeed label="Rapid Speed" ariaLabel="Rapid speed" mmMin={m.rapid_mm_min} units={m.display_units} onChange={(rapid_mm_min) => edit({ rapid_mm_min })} />
        {(process === 'Plasma' || waterjet) && (
          <PostNumber
            label={waterjet ? 'Head Down and Up per Pierce' : 'Height Sensing per Pierce'}
            ariaLabel={waterjet ? 'Head down and up time' : 'Height sensing time'}
            value={m.ihs_overhead_s}
            min={0}
            unit="s"
            onChange={(ihs_overhead_s) => edit({ ihs_overhead_s })}
          />
        )}
      </div>
    </FormGroup>
  );
}
