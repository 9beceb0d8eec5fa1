// Adding new sheets to the stock: material and thickness from the presets
// and the stock already there (or typed), a size from the machine's stock
// sizes (or typed), how many, where they are and notes. The native side
// labels the new pieces and appends them to the list.
import { useId, useState } from 'react';
import type { NewStock, ProcessPreset, StockItem } from '../app/forms';
import { useAppStore, stockSizesOf } from '../app/app_store';
import { useStockStore } from '../app/stock_store';
import { errorMessage } from '../app/bridge';
import { Button } from '../controls/buttons';
import { Select } from '../controls/choice';
import { Field } from '../controls/field';
import { LengthInput, Stepper, TextInput } from '../controls/inputs';
import { Modal } from '../controls/modal';
import { toast } from '../job/toast_store';
import { liveItems, materialLabel, sameStock } from '../lib/stock_queries';
import { sizeHint } from '../lib/units';
import { cx } from '../styles/classes';
import { ErrorNote, SizeFields } from './stock_fields';
import { addedToast, useDisplayUnits } from './stock_words';

export interface MaterialChoice {
  material: string;
  thickness_mm: number;
}

/** Presets first, then live stock; each material and thickness once, materials trimmed. */
export function materialChoices(
  presets: readonly { preset: Pick<ProcessPreset, 'material' | 'thickness_mm'> }[],
  items: readonly Pick<StockItem, 'material' | 'thickness_mm'>[],
): MaterialChoice[] {
  const choices: MaterialChoice[] = [];
  for (const of of [...presets.map((p) => p.preset), ...items]) {
    if (choices.some((c) => sameStock(of, c.material, c.thickness_mm))) continue;
    choices.push({ material: of.material.trim(), thickness_mm: of.thickness_mm });
  }
  return choices;
}

export const defaultMaterial: MaterialChoice = { material: 'Mild steel', thickness_mm: 6.35 };
export const defaultSize = { w_mm: 1219.2, l_mm: 2438.4 };
export const maxSheets = 500;

const other = 'other';
const custom = 'custom';

export function AddSheetsDialog({ onClose }: { onClose: () => void }) {
  const units = useDisplayUnits();
  const sizes = useAppStore((s) => stockSizesOf(s.machine));
  // The choices are made once, as the dialog opens.
  const [choices] = useState(() =>
    materialChoices(useAppStore.getState().presets, liveItems(useStockStore.getState().inventory)),
  );
  const [entry, setEntry] = useState<Required<NewStock>>(() => {
    const material = choices[0] ?? defaultMaterial;
    const size = sizes[0] ?? defaultSize;
    return { ...material, w_mm: size.w_mm, l_mm: size.l_mm, location: '', notes: '' };
  });
  const [materialPick, setMaterialPick] = useState(choices.length > 0 ? '0' : other);
  const [sizePick, setSizePick] = useState(sizes.length > 0 ? '0' : custom);
  const [count, setCount] = useState(1);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const ids = { material: useId(), size: useId(), name: useId(), thickness: useId(), where: useId(), notes: useId() };

  const edit = (change: Partial<NewStock>) => {
    setEntry((e) => ({ ...e, ...change }));
    setError(null);
  };
  const pickMaterial = (value: string) => {
    setMaterialPick(value);
    const choice = choices[Number(value)];
    if (value !== other && choice) edit(choice);
    else setError(null);
  };
  const pickSize = (value: string) => {
    setSizePick(value);
    const size = sizes[Number(value)];
    if (value !== custom && size) edit({ w_mm: size.w_mm, l_mm: size.l_mm });
    else setError(null);
  };

  const add = async () => {
    setBusy(true);
    setError(null);
    // Only the keys of a new-sheet entry: the native side refuses any other.
    const fresh: NewStock = {
      material: entry.material,
      thickness_mm: entry.thickness_mm,
      w_mm: entry.w_mm,
      l_mm: entry.l_mm,
      location: entry.location,
      notes: entry.notes,
    };
    try {
      const inventory = await useStockStore.getState().add(fresh, count);
      const said = addedToast(inventory, count);
      toast.success(said.title, said.detail);
      onClose();
    } catch (e) {
      setError(errorMessage(e));
      setBusy(false);
    }
  };

  return (
    <Modal
      open
      onClose={onClose}
      title="Add Sheets"
      size="md"
      closable={!busy}
      footer={
        <>
          <Button onClick={onClose} disabled={busy}>
            Cancel
          </Button>
          <Button variant="primary" busy={busy} onClick={() => void add()}>
            {count > 1 ? `Add ${count} Sheets` : 'Add Sheet'}
          </Button>
        </>
      }
    >
      <Field label="Material" htmlFor={ids.material}>
        <Select
          id={ids.material}
          ariaLabel="Material"
          value={materialPick}
          onChange={pickMaterial}
          options={[
            ...choices.map((c, i) => ({ value: String(i), label: materialLabel(c, units) })),
            { value: other, label: 'Other Material…' },
          ]}
        />
      </Field>
      {materialPick === other && (
        <div className={cx('form-row')}>
          <Field label="Material Name" htmlFor={ids.name}>
            <TextInput
              id={ids.name}
              ariaLabel="Material name"
              placeholder="Mild steel"
              value={entry.material}
              onChange={(material) => edit({ material })}
            />
          </Field>
          <Field label="Thickness" htmlFor={ids.thickness}>
            <LengthInput id={ids.thickness} ariaLabel="Thickness" mm={entry.thickness_mm} units={units} onChange={(thickness_mm) => edit({ thickness_mm })} />
          </Field>
        </div>
      )}
      <Field label="Size" htmlFor={ids.size}>
        <Select
          id={ids.size}
          ariaLabel="Size"
          value={sizePick}
          onChange={pickSize}
          options={[
            ...sizes.map((s, i) => ({ value: String(i), label: s.name, hint: sizeHint(s, units) })),
            { value: custom, label: 'Custom Size…' },
          ]}
        />
      </Field>
      {sizePick === custom && <SizeFields w={entry.w_mm} l={entry.l_mm} units={units} onChange={edit} />}
      <div className={cx('form-row')}>
        <Field label="How Many">
          <Stepper
            label="Sheets"
            min={1}
            max={maxSheets}
            value={count}
            onChange={(n) => {
              setCount(n);
              setError(null);
            }}
          />
        </Field>
        <Field label="Location" htmlFor={ids.where}>
          <TextInput id={ids.where} placeholder="Rack A" value={entry.location} onChange={(location) => edit({ location })} />
        </Field>
      </div>
      <Field label="Notes" htmlFor={ids.notes}>
        <TextInput id={ids.notes} placeholder="Heat number, supplier" value={entry.notes} onChange={(notes) => edit({ notes })} />
      </Field>
      <ErrorNote error={error} />
    </Modal>
  );
}
