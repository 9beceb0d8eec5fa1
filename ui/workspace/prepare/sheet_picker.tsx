// The sheet the job is cut from: one of the machine's stock sizes, a custom
// size typed in a popover under the select, or a piece taken from stock;
// with what is known of that piece, the area the parts may use and whether
// the sheet fits the bed.
import { useRef, useState } from 'react';
import * as Popover from '@radix-ui/react-popover';
import { Square } from 'lucide-react';
import type { MachineProfile, ProcessPreset, Sheet, StockSize } from '../../app/forms';
import { machineUnits } from '../../app/forms';
import { stockSizesOf, useAppStore } from '../../app/app_store';
import { useStockStore } from '../../app/stock_store';
import { Button, iconStroke } from '../../controls/buttons';
import { Select, type SelectOption } from '../../controls/choice';
import { LengthInput } from '../../controls/inputs';
import { formatLength, formatSize, sizeHint, type Units } from '../../lib/units';
import { liveItems, sameStock } from '../../lib/stock_queries';
import { registeredDialog } from '../../job/dialog_queue';
import { useJobStore } from '../../job/job_store';
import { pickStock } from '../../job/output_actions';
import { cx } from '../../styles/classes';
import { EditLink, SideSection } from './frames';

/** Stock sizes and sheets are the same size within this much, mm. */
export const sizeMatch = 1e-6;

/** The sheet a custom size starts from without one: the machine's first stock size, else a 4 x 8 ft plate. */
export function defaultSheet(machine: MachineProfile | null): Sheet {
  const first = stockSizesOf(machine)[0];
  return first ? { w_mm: first.w_mm, l_mm: first.l_mm, label: first.name } : { w_mm: 1219.2, l_mm: 2438.4, label: '48 x 96 in' };
}

/** The select's choice for the job's sheet: none, its stock piece, a stock size, or a custom size. */
export function sheetChoice(sheet: Sheet | null, stock: string | null, sizes: readonly StockSize[]): string | null {
  if (!sheet) return null;
  if (stock) return 'piece';
  const i = sizes.findIndex((s) => Math.abs(s.w_mm - sheet.w_mm) <= sizeMatch && Math.abs(s.l_mm - sheet.l_mm) <= sizeMatch);
  return i >= 0 ? `size:${i}` : 'custom';
}

/** The sheet less the edge margin all round, as a size; "none" when nothing is left. */
export function usableAreaText(sheet: Sheet, preset: ProcessPreset | null, units: Units): string {
  const margin = preset?.edge_margin_mm ?? 0;
  const w = sheet.w_mm - 2 * margin;
  const l = sheet.l_mm - 2 * margin;
  return w <= 0 || l <= 0 ? 'none' : formatSize(w, l, units);
}

export function StockPieceNote({ stockId }: { stockId: string }) {
  const inventory = useStockStore((s) => s.inventory);
  const preset = useJobStore((s) => s.doc.preset);
  const units = useAppStore((s) => machineUnits(s.machine));
  if (!inventory) return null;
  const item = liveItems(inventory).find((i) => i.id === stockId);
  if (!item) return <p className={cx('side-note', 'side-note__warn')}>That piece is no longer in stock. Pick the sheet again.</p>;
  const warnings: string[] = [];
  if (item.status === 'used') warnings.push(`${item.label} is already cut.`);
  if (item.status === 'scrapped') warnings.push(`${item.label} was scrapped.`);
  if (preset && !sameStock(item, preset.material, preset.thickness_mm)) {
    warnings.push(`${item.label} is ${item.material}, ${formatLength(item.thickness_mm, units)}.`);
  }
  return (
    <p className={cx('side-note')}>
      {`Cut from ${item.label}${item.location ? `, ${item.location}` : ''}. `}
      {warnings.map((w) => (
        <span key={w} className={cx('side-note__warn')}>
          {w}{' '}
        </span>
      ))}
    </p>
  );
}

function CustomSizeForm({ start, units, onDone }: { start: Sheet; units: Units; onDone: () => void }) {
  // Enter commits the field and then takes the size at once, before React has drawn the new draft.
  const draft = useRef({ w: start.w_mm, l: start.l_mm });
  const [, redraw] = useState(0);
  const set = (key: 'w' | 'l') => (mm: number) => {
    draft.current = { ...draft.current, [key]: mm };
    redraw((n) => n + 1);
  };
  const use = () => {
    useJobStore.getState().setSheet({ w_mm: draft.current.w, l_mm: draft.current.l, label: null });
    onDone();
  };
  return (
    <>
      <div className={cx('popover__title')}>Custom Size</div>
      <div className={cx('sheet-size')}>
        <label className={cx('sheet-size__field', 'field')}>
          <span className={cx('field__label')}>Width (X)</span>
          <LengthInput mm={draft.current.w} units={units} onChange={set('w')} onEnter={use} ariaLabel="Sheet width" autoFocus />
        </label>
        <span className={cx('sheet-size__x')} aria-hidden>
          ×
        </span>
        <label className={cx('sheet-size__field', 'field')}>
          <span className={cx('field__label')}>Length (Y)</span>
          <LengthInput mm={draft.current.l} units={units} onChange={set('l')} onEnter={use} ariaLabel="Sheet length" />
        </label>
      </div>
      <div className={cx('popover__actions')}>
        <Button size="sm" onClick={onDone}>
          Cancel
        </Button>
        <Button size="sm" variant="primary" onClick={use}>
          Use Size
        </Button>
      </div>
    </>
  );
}

export function SheetPicker() {
  const sheet = useJobStore((s) => s.doc.sheet);
  const stock = useJobStore((s) => s.doc.stock);
  const preset = useJobStore((s) => s.doc.preset);
  const machine = useAppStore((s) => s.machine);
  const inventory = useStockStore((s) => s.inventory);
  const [customOpen, setCustomOpen] = useState(false);
  // A choice that opens something else waits for the menu to close, so the
  // menu's focus return does not land on the select under the popover.
  const pending = useRef<'custom' | 'from-stock' | null>(null);
  const units = machineUnits(machine);
  const sizes = stockSizesOf(machine);
  const chosen = sheetChoice(sheet, stock, sizes);

  const options: SelectOption[] = [];
  if (stock && sheet) {
    const item = liveItems(inventory).find((i) => i.id === stock);
    options.push({
      value: 'piece',
      label: item?.label ?? 'Stock Piece',
      display: item ? `${item.label}, ${formatSize(item.w_mm, item.l_mm, units)}` : `Stock, ${formatSize(sheet.w_mm, sheet.l_mm, units)}`,
    });
  }
  sizes.forEach((s, i) => options.push({ value: `size:${i}`, label: s.name, hint: sizeHint(s, units) }));
  options.push({
    value: 'custom',
    label: 'Custom Size…',
    display: sheet ? `Custom, ${formatSize(sheet.w_mm, sheet.l_mm, units)}` : 'Custom Size',
  });
  // The stock picker is its own dialog; until one is registered, asking it would only fail.
  if (registeredDialog('stock-picker')) options.push({ value: 'from-stock', label: 'From Stock…', hint: 'A sheet or remnant in stock' });

  const choose = (value: string) => {
    if (value === 'custom' || value === 'from-stock') {
      pending.current = value;
      return;
    }
    const size = value.startsWith('size:') ? sizes[Number(value.slice(5))] : undefined;
    if (size) useJobStore.getState().setSheet({ w_mm: size.w_mm, l_mm: size.l_mm, label: size.name });
  };
  const menuClosed = () => {
    const next = pending.current;
    pending.current = null;
    if (next === 'custom') setCustomOpen(true);
    else if (next === 'from-stock') void pickStock();
    return next !== null;
  };

  return (
    <SideSection
      title="Sheet"
      action={sheet && chosen === 'custom' && <EditLink label="Edit Size" onClick={() => setCustomOpen(true)} />}
    >
      <Popover.Root open={customOpen} onOpenChange={setCustomOpen}>
        <Popover.Anchor asChild>
          <div>
            <Select
              ariaLabel="Sheet size"
              placeholder="Pick the Sheet"
              className={cx(!sheet && 'select--needed')}
              value={chosen}
              options={options}
              onChange={choose}
              onClosed={menuClosed}
            />
          </div>
        </Popover.Anchor>
        <Popover.Portal>
          <Popover.Content
            className={cx('popover')}
            aria-label="Custom sheet size"
            side="bottom"
            align="start"
            sideOffset={8}
            collisionPadding={12}
          >
            <CustomSizeForm start={sheet ?? defaultSheet(machine)} units={units} onDone={() => setCustomOpen(false)} />
            <Popover.Arrow className={cx('popover__arrow')} width={16} height={8} />
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
      {stock && <StockPieceNote stockId={stock} />}
      {!sheet ? (
        <p className={cx('side-note', 'side-note__warn')}>Pick the stock you're cutting from, or a size.</p>
      ) : (
        <p className={cx('side-note')}>
          <Square size={10} strokeWidth={iconStroke} aria-hidden /> Usable Area {usableAreaText(sheet, preset, units)}
          {machine && (sheet.w_mm > machine.bed_mm.x || sheet.l_mm > machine.bed_mm.y) && (
            <span className={cx('side-note__warn')}> Bigger than the bed.</span>
          )}
        </p>
      )}
    </SideSection>
  );
}
