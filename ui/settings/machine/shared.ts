// What the machine page and the setup wizard share about a machine profile:
// the built-in profile it was made from, its stock sizes against its bed and
// the layer lists as typed. Plain functions of their arguments.
import { machineProcess, machineUnits, type MachineProfile, type StockSize } from '../../app/forms';
import { formatSize } from '../../lib/units';

/**
 * Lengths typed in inches and lengths written by the native side differ in
 * the last bits (48 × 25.4 is not exactly 1219.2): a size that equals the
 * bed to this much still fits it.
 */
const fitSlackMm = 1e-6;

/** The profile with an empty id: the native side gives it one when it is saved. */
export function copyWithoutId(profile: MachineProfile): MachineProfile {
  return { ...profile, id: '' };
}

const controllerOf = (m: MachineProfile) => m.controller ?? '';
const hasBevelHead = (m: MachineProfile) => m.post.bevel != null;

/**
 * The built-in profile a machine was made from: one of its process with the
 * same controller text, preferring the one that matches it in having a bevel
 * head; failing that, the one of its process with its id; else none.
 */
export function matchingTemplate(machine: MachineProfile, templates: readonly MachineProfile[]): MachineProfile | null {
  const process = machineProcess(machine);
  const ofProcess = templates.filter((t) => machineProcess(t) === process);
  const sameController = ofProcess.filter((t) => controllerOf(t) === controllerOf(machine));
  if (sameController.length > 0) {
    return sameController.find((t) => hasBevelHead(t) === hasBevelHead(machine)) ?? sameController[0];
  }
  return ofProcess.find((t) => t.id === machine.id) ?? null;
}

/** The first built-in profile of the machine's process and controller that has a bevel head. */
export function bevelTemplateFor(machine: MachineProfile, templates: readonly MachineProfile[]): MachineProfile | null {
  const process = machineProcess(machine);
  return (
    templates.find(
      (t) => machineProcess(t) === process && controllerOf(t) === controllerOf(machine) && hasBevelHead(t),
    ) ?? null
  );
}

const fits = (w: number, l: number, x: number, y: number) => w <= x + fitSlackMm && l <= y + fitSlackMm;

/**
 * The stock sizes made to fit the bed: a size that fits only turned is
 * turned (and renamed when its name was its own size), one that fits
 * neither way is dropped, and when none is left one size as large as the
 * bed stands in. A bed without travel leaves the sizes as they are.
 */
export function fitStockSizesToBed(machine: MachineProfile): StockSize[] {
  const { x, y } = machine.bed_mm;
  if (!(x > 0) || !(y > 0)) return machine.stock_sizes;
  const units = machineUnits(machine);
  const out: StockSize[] = [];
  for (const size of machine.stock_sizes) {
    if (fits(size.w_mm, size.l_mm, x, y)) {
      out.push(size);
    } else if (fits(size.l_mm, size.w_mm, x, y)) {
      const named = size.name === formatSize(size.w_mm, size.l_mm, units);
      out.push({
        name: named ? formatSize(size.l_mm, size.w_mm, units) : size.name,
        w_mm: size.l_mm,
        l_mm: size.w_mm,
      });
    }
  }
  if (out.length === 0) out.push({ name: formatSize(x, y, units), w_mm: x, l_mm: y });
  return out;
}

/** The stock sizes larger than the bed, unturned; none while the bed has no travel. */
export function oversizeStockSizes(machine: MachineProfile): StockSize[] {
  const { x, y } = machine.bed_mm;
  if (!(x > 0) || !(y > 0)) return [];
  return machine.stock_sizes.filter((s) => !fits(s.w_mm, s.l_mm, x, y));
}

/** The names listed as a sentence does: "A", "A and B", "A, B and C". */
function listNames(names: string[]): string {
  if (names.length < 2) return names.join('');
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}

/** The warning under the stock sizes when some are bigger than the bed; none when all fit. */
export function oversizeStockWarning(machine: MachineProfile): string | null {
  const over = oversizeStockSizes(machine);
  if (over.length === 0) return null;
  if (over.length === 1) return `${over[0].name} is bigger than the bed. Change it to a size that fits, or remove it.`;
  return `${listNames(over.map((s) => s.name))} are bigger than the bed. Change them to sizes that fit, or remove them.`;
}

/** A typed layer list: split at commas, each name trimmed, empty ones dropped, in the order typed. */
export function splitLayerList(text: string): string[] {
  return text
    .split(',')
    .map((name) => name.trim())
    .filter((name) => name !== '');
}
