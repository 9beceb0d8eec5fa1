// Every form control, enabled, disabled, marked bad and busy, and the modal
// frame: ?modal=sm|md|lg|xl opens one of that size at once, ?closable=0
// makes it not closable. What the controls report goes to window.reported.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { Copy, Crosshair, Save, Trash2 } from 'lucide-react';
import { Badge, Button, IconButton, KeyCap, ProgressBar, TooltipProvider } from '../../controls/buttons.tsx';
import { SegmentedControl, Select, Switch, type SelectOption } from '../../controls/choice.tsx';
import { Field } from '../../controls/field.tsx';
import {
  AngleInput,
  LengthInput,
  LinesInput,
  NumberInput,
  OptionalLengthInput,
  OptionalNumberInput,
  SpeedInput,
  Stepper,
  TextInput,
} from '../../controls/inputs.tsx';
import { Modal, type ModalProps } from '../../controls/modal.tsx';

declare global {
  interface Window {
    reported: unknown[][];
  }
}
window.reported = [];
const report = (...what: unknown[]) => window.reported.push(what);

const query = new URLSearchParams(location.search);
const startSize = query.get('modal') as ModalProps['size'] | null;
const closable = query.get('closable') !== '0';

const materials: SelectOption[] = [
  { value: 'ms', label: 'Mild steel', group: 'Steel', hint: '3 sheets in stock' },
  { value: 'ss', label: 'Stainless', group: 'Steel', badge: <Badge tone="accent">New</Badge> },
  { value: 'al', label: 'Aluminium', disabled: true },
  { value: 'ar', label: 'Armour plate', group: 'Steel' },
  { value: 'br', label: 'Brass', display: 'Brass (CuZn)' },
];

function Gallery() {
  const [material, setMaterial] = useState<string | null>('ms');
  const [units, setUnits] = useState('mm');
  const [on, setOn] = useState(true);
  const [mm, setMm] = useState<number | null>(12.7);
  const [copies, setCopies] = useState(1);
  const [lines, setLines] = useState(['G21', 'G90']);
  const [name, setName] = useState('Bracket');
  const [size, setSize] = useState<ModalProps['size'] | null>(startSize);
  return (
    <div style={{ padding: 24, display: 'grid', gap: 16, maxWidth: 900 }}>
      <div className="button-row">
        <Button variant="primary" icon={Save}>Save</Button>
        <Button icon={Copy}>Copy</Button>
        <Button variant="ghost">Skip</Button>
        <Button variant="danger" icon={Trash2} size="sm">Delete</Button>
        <Button size="lg" disabled>Disabled</Button>
        <Button variant="primary" icon={Save} busy>Saving</Button>
        <IconButton icon={Crosshair} label="Centre" shortcut="C" onClick={() => report('centre')} />
        <IconButton icon={Copy} label="Duplicate" active />
        <IconButton icon={Trash2} label="Remove" disabled />
        <KeyCap>Ctrl S</KeyCap>
      </div>
      <div className="button-row">
        <Badge tone="ok">Ready</Badge>
        <Badge tone="warn">Low</Badge>
        <Badge tone="danger">Missing</Badge>
        <Badge>Draft</Badge>
        <Badge tone="accent">New</Badge>
        <div style={{ width: 160 }}>
          <ProgressBar value={0.4} label="Arranging" />
        </div>
      </div>
      <div className="form-row">
        <Field label="Material" htmlFor="material" hint="Sheets of this material">
          <Select
            id="material"
            ariaLabel="Material"
            value={material}
            options={materials}
            placeholder="Pick a material"
            onChange={(v) => {
              setMaterial(v);
              report('material', v);
            }}
          />
        </Field>
        <Field label="Unknown choice" htmlFor="unknown">
          <Select id="unknown" ariaLabel="Unknown choice" value="gone" options={materials} onChange={() => {}} placeholder="Nothing chosen" />
        </Field>
        <Field label="Keeps focus away" htmlFor="away">
          <Select id="away" ariaLabel="Keeps focus away" value="br" options={materials} onChange={() => {}} onClosed={() => true} />
        </Field>
        <Field label="Locked" htmlFor="locked">
          <Select id="locked" ariaLabel="Locked" value="ms" options={materials} onChange={() => {}} disabled />
        </Field>
      </div>
      <div className="form-row">
        <SegmentedControl
          ariaLabel="Units"
          value={units}
          options={[
            { value: 'in', label: 'in', title: 'Inches' },
            { value: 'mm', label: 'mm', title: 'Millimetres' },
          ]}
          onChange={(v) => {
            setUnits(v);
            report('units', v);
          }}
        />
        <SegmentedControl ariaLabel="Small" size="sm" value="a" options={[{ value: 'a', label: 'A' }, { value: 'b', label: 'B' }]} onChange={() => {}} />
        <Switch checked={on} onChange={setOn} label="Show advanced settings" />
        <Switch checked={false} onChange={() => {}} label="Unavailable" disabled />
      </div>
      <div className="form-row">
        <Field label="Width" htmlFor="width" hint="Sheet width">
          <LengthInput id="width" ariaLabel="Width" mm={mm} units="in" onChange={setMm} />
        </Field>
        <Field label="Bad width" htmlFor="bad-width" error="Enter a length above 0.">
          <LengthInput id="bad-width" ariaLabel="Bad width" mm={3} units="mm" onChange={() => {}} />
        </Field>
        <Field label="Offset" htmlFor="offset">
          <OptionalLengthInput id="offset" ariaLabel="Offset" mm={null} units="mm" onChange={() => {}} />
        </Field>
        <Field label="Feed" htmlFor="feed">
          <SpeedInput id="feed" ariaLabel="Feed" mmMin={2540} units="in" onChange={() => {}} optional />
        </Field>
        <Field label="Amps" htmlFor="amps">
          <OptionalNumberInput id="amps" ariaLabel="Amps" value={45} unit="A" onChange={() => {}} />
        </Field>
        <Field label="Passes" htmlFor="passes">
          <NumberInput id="passes" ariaLabel="Passes" value={2} integer min={1} onChange={() => {}} />
        </Field>
        <Field label="Angle">
          <AngleInput ariaLabel="Angle" deg={null} onChange={() => {}} />
        </Field>
        <Field label="Locked angle">
          <AngleInput ariaLabel="Locked angle" deg={15} onChange={() => {}} disabled />
        </Field>
        <Field label="Copies">
          <Stepper label="Copies" value={copies} min={1} onChange={setCopies} />
        </Field>
        <Field label="Job name" htmlFor="job-name">
          <TextInput id="job-name" value={name} onChange={setName} commitOnBlur />
        </Field>
        <Field label="Program header">
          <LinesInput ariaLabel="Program header" lines={lines} onChange={setLines} />
        </Field>
      </div>
      <div className="button-row">
        {(['sm', 'md', 'lg', 'xl'] as const).map((s) => (
          <Button key={s} onClick={() => setSize(s)}>
            Open {s}
          </Button>
        ))}
      </div>
      {size && (
        <Modal
          open
          size={size}
          tone={size === 'lg' ? 'warn' : undefined}
          closable={closable}
          title={`A ${size} dialog`}
          description={size === 'md' ? undefined : 'The frame every dialog is drawn in.'}
          onClose={() => {
            report('close');
            setSize(null);
          }}
          footer={
            <>
              <Button onClick={() => setSize(null)}>Cancel</Button>
              <div className="spacer" />
              <Button variant="primary" autoFocus onClick={() => setSize(null)}>
                Done
              </Button>
            </>
          }
        >
          <Field label="Dialog width" htmlFor="dialog-width">
            <LengthInput id="dialog-width" ariaLabel="Dialog width" mm={100} units="mm" onChange={() => {}} />
          </Field>
        </Modal>
      )}
    </div>
  );
}

createRoot(document.getElementById('root')!).render(
  <TooltipProvider>
    <Gallery />
  </TooltipProvider>,
);
