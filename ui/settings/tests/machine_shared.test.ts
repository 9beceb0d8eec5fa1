import { describe, expect, it } from 'vitest';
import type { MachineProfile, StockSize } from '../../app/forms';
import { formatSize } from '../../lib/units';
import {
  bevelTemplateFor,
  copyWithoutId,
  fitStockSizesToBed,
  matchingTemplate,
  oversizeStockWarning,
  splitLayerList,
} from '../machine/shared';
import { plasmaMachine, routerMachine } from './helpers';

const inch = 25.4;

/** A built-in profile made from a recorded machine. */
function template(from: MachineProfile, id: string, controller: string, bevel: boolean): MachineProfile {
  const post = { ...from.post };
  if (bevel) post.bevel = { max_tilt_deg: 45, tilt_speed_deg_s: 30 };
  else delete post.bevel;
  return { ...from, id, name: id, controller, post };
}

const plasmaPlain = template(plasmaMachine(), 'plasma-linuxcnc', 'LinuxCNC', false);
const plasmaBevel = template(plasmaMachine(), 'plasma-linuxcnc-bevel', 'LinuxCNC', true);
const plasmaOther = template(plasmaMachine(), 'plasma-mach3', 'Mach3', false);
const routerPlain = template(routerMachine(), 'router-linuxcnc', 'LinuxCNC', false);
const templates = [plasmaPlain, plasmaBevel, plasmaOther, routerPlain];

describe('copyWithoutId', () => {
  it('empties the id and leaves the profile it copied alone', () => {
    const source = plasmaMachine();
    const copy = copyWithoutId(source);
    expect(copy).toEqual({ ...source, id: '' });
    expect(source.id).toBe('plasma-a');
  });
});

describe('matchingTemplate and bevelTemplateFor', () => {
  const machine = (controller: string, bevel: boolean, id = 'my-machine') =>
    template(plasmaMachine(), id, controller, bevel);
  const cases: [string, MachineProfile, MachineProfile[], MachineProfile | null, MachineProfile | null][] = [
    ['same controller, no bevel head', machine('LinuxCNC', false), templates, plasmaPlain, plasmaBevel],
    ['same controller, a bevel head', machine('LinuxCNC', true), templates, plasmaBevel, plasmaBevel],
    ['a bevel head, no template with one', machine('Mach3', true), templates, plasmaOther, null],
    ['no controller matches: by id', machine('Homemade', false, 'plasma-mach3'), templates, plasmaOther, null],
    ['no controller and no id matches', machine('Homemade', false), templates, null, null],
    // A router with the plasma templates' controller still finds only routers.
    ['another process', template(routerMachine(), 'r', 'LinuxCNC', true), templates, routerPlain, null],
    ['a process left out is Plasma', { ...machine('Mach3', false), process: undefined }, templates, plasmaOther, null],
    ['no templates', machine('LinuxCNC', false), [], null, null],
  ];
  it.each(cases)('%s', (_, m, list, matching, bevel) => {
    expect(matchingTemplate(m, list)).toBe(matching);
    expect(bevelTemplateFor(m, list)).toBe(bevel);
  });

  it('a machine without a controller matches a template without one', () => {
    const bare = { ...plasmaPlain, id: 'bare', controller: undefined };
    const m = { ...machine('', false), controller: undefined };
    expect(matchingTemplate(m, [plasmaPlain, bare])).toBe(bare);
  });
});

describe('fitStockSizesToBed', () => {
  const size = (name: string, w: number, l: number): StockSize => ({ name, w_mm: w * inch, l_mm: l * inch });
  const onBed = (x: number, y: number, sizes: StockSize[], units: 'in' | 'mm' = 'in'): MachineProfile => ({
    ...plasmaMachine(),
    display_units: units,
    bed_mm: { x: x * inch, y: y * inch },
    stock_sizes: sizes,
  });
  const cases: [string, MachineProfile, StockSize[]][] = [
    ['fits unturned', onBed(60, 120, [size('Big', 48, 96)]), [size('Big', 48, 96)]],
    // The bed typed in inches, the size as the native side wrote it: equal to the last bits.
    ['fits exactly', onBed(48, 96, [{ name: 'Full', w_mm: 1219.2, l_mm: 2438.4 }]), [size('Full', 48, 96)]],
    ['turned to fit, own name kept', onBed(120, 60, [size('Big', 48, 96)]), [size('Big', 96, 48)]],
    ['turned to fit, size label turned', onBed(120, 60, [size('48 x 96 in', 48, 96)]), [size('96 x 48 in', 96, 48)]],
    ['dropped, the rest kept in order', onBed(48, 96, [size('A', 60, 120), size('B', 24, 24), size('C', 96, 40)]), [
      size('B', 24, 24),
      size('C', 40, 96),
    ]],
    ['nothing fits: the bed size', onBed(48, 96, [size('Huge', 60, 120)]), [size('48 x 96 in', 48, 96)]],
    ['no sizes: the bed size', onBed(48, 96, []), [size('48 x 96 in', 48, 96)]],
    ['the bed label in millimetres', onBed(50, 100, [], 'mm'), [{ name: '1270 x 2540 mm', w_mm: 1270, l_mm: 2540 }]],
    ['a bed without X travel leaves them', onBed(0, 96, [size('Huge', 60, 120)]), [size('Huge', 60, 120)]],
    ['a bed without Y travel leaves them', onBed(48, 0, [size('Huge', 60, 120)]), [size('Huge', 60, 120)]],
  ];
  it.each(cases)('%s', (_, machine, expected) => {
    const got = fitStockSizesToBed(machine);
    expect(got.map((s) => s.name)).toEqual(expected.map((s) => s.name));
    got.forEach((s, i) => {
      expect(s.w_mm).toBeCloseTo(expected[i].w_mm, 6);
      expect(s.l_mm).toBeCloseTo(expected[i].l_mm, 6);
    });
  });

  it('turns a label only when it was the size in the display units', () => {
    // The name is the size's label in millimetres, but the machine shows inches.
    const w = 48 * inch;
    const l = 96 * inch;
    const m = onBed(120, 60, [{ name: formatSize(w, l, 'mm'), w_mm: w, l_mm: l }]);
    expect(fitStockSizesToBed(m)[0].name).toBe(formatSize(w, l, 'mm'));
  });
});

describe('oversizeStockWarning', () => {
  const withSizes = (x: number, y: number, names: [string, number, number][]): MachineProfile => ({
    ...plasmaMachine(),
    display_units: 'in',
    bed_mm: { x: x * inch, y: y * inch },
    stock_sizes: names.map(([name, w, l]) => ({ name, w_mm: w * inch, l_mm: l * inch })),
  });
  const cases: [string, MachineProfile, string | null][] = [
    ['all fit', withSizes(48, 96, [['Full', 48, 96]]), null],
    [
      'one too big',
      withSizes(48, 96, [['Full', 48, 96], ['60 x 120 in', 60, 120]]),
      '60 x 120 in is bigger than the bed. Change it to a size that fits, or remove it.',
    ],
    [
      'two too big',
      withSizes(48, 96, [['A', 60, 120], ['B', 48, 97]]),
      'A and B are bigger than the bed. Change them to sizes that fit, or remove them.',
    ],
    [
      'three too big; a turned fit still counts as too big',
      withSizes(48, 96, [['A', 60, 120], ['B', 49, 10], ['C', 96, 48]]),
      'A, B and C are bigger than the bed. Change them to sizes that fit, or remove them.',
    ],
    ['a bed without travel', withSizes(0, 0, [['A', 60, 120]]), null],
  ];
  it.each(cases)('%s', (_, machine, warning) => expect(oversizeStockWarning(machine)).toBe(warning));
});

describe('splitLayerList', () => {
  it.each([
    ['a, , b ,c', ['a', 'b', 'c']],
    ['', []],
    [' , ,', []],
    ['MARK', ['MARK']],
    ['Etch Lines,DIM', ['Etch Lines', 'DIM']],
  ])('%j', (text, layers) => expect(splitLayerList(text)).toEqual(layers));
});
