import { describe, expect, it } from 'vitest';
import type { MachineProfile, PostConfig } from '../../app/forms';
import { machineChanged, profileOptions, withPlateMarker, withProfile } from '../machine/edits';
import { plasmaMachine, routerMachine } from './helpers';

const probe = { feed_mm_min: 500, depth_mm: 25, switch_offset_mm: 1.5 };

function plasma(heights: PostConfig['heights'], safe: number, probeDepth: number): MachineProfile {
  const m = plasmaMachine();
  return { ...m, post: { ...m.post, heights, safe_height_mm: safe, probe: { ...probe, depth_mm: probeDepth } } };
}

describe('withProfile', () => {
  const profile = (heights: PostConfig['heights']): MachineProfile => ({
    ...plasma(heights, 8, 40),
    id: 'thc-plasma',
    controller: 'THC Controller',
    about: 'A table whose controller senses the plate.',
    setup_notes: ['Home the table first.'],
    post: { ...plasma(heights, 8, 40).post, torch_on: 'M07' },
  });
  it.each([
    ['both posts move Z: the machine keeps its heights', 'Program', 'Program', [12, 30]],
    ['only the machine moves Z: the profile heights', 'Program', 'Controller', [8, 40]],
    ['only the profile moves Z: the profile heights', 'Controller', 'Program', [8, 40]],
  ] as const)('%s', (_, mine, theirs, [safe, depth]) => {
    const loaded = withProfile(plasma(mine, 12, 30), profile(theirs));
    expect([loaded.post.safe_height_mm, loaded.post.probe?.depth_mm, loaded.post.heights]).toEqual([safe, depth, theirs]);
    expect([loaded.post.torch_on, loaded.controller, loaded.about, loaded.setup_notes]).toEqual([
      'M07',
      'THC Controller',
      'A table whose controller senses the plate.',
      ['Home the table first.'],
    ]);
    // The bed, the folder and the stock sizes are the machine's own.
    expect([loaded.id, loaded.name, loaded.bed_mm, loaded.stock_sizes]).toEqual(['plasma-a', 'Plasma A', plasmaMachine().bed_mm, plasmaMachine().stock_sizes]);
  });
});

describe('withPlateMarker', () => {
  const marked = (m: MachineProfile): MachineProfile => ({
    ...m,
    post: { ...m.post, marker_on: 'M08', marker_off: 'M09', before_mark: ['T2'], after_mark: ['T1'] },
  });
  it('switched on without a built-in profile, or off, leaves the codes empty', () => {
    for (const on of [true, false]) {
      const { post } = withPlateMarker(marked(plasmaMachine()), on, null);
      expect([post.marker_on, post.marker_off, post.before_mark, post.after_mark]).toEqual(['', '', [], []]);
    }
  });
  it('switched on takes copies of the profile codes', () => {
    const template = marked(plasmaMachine());
    const { post } = withPlateMarker(plasmaMachine(), true, template);
    expect([post.marker_on, post.marker_off, post.before_mark, post.after_mark]).toEqual(['M08', 'M09', ['T2'], ['T1']]);
    post.before_mark?.push('changed');
    expect(template.post.before_mark).toEqual(['T2']);
  });
});

describe('machineChanged', () => {
  const m = plasmaMachine();
  it.each<[string, MachineProfile, boolean]>([
    ['keys in another order', { ...m, post: { ...m.post } } as MachineProfile, false],
    ['offcut settings written at their defaults', { ...m, offcut_sizes: [], offcut_smallest: 0.9, milled_layers: [] }, false],
    ['Plasma written out', { ...m, process: 'Plasma' }, false],
    ['a length off in the last bits', { ...m, bed_mm: { x: 3000.0000000000005, y: 1500 } }, false],
    ['a page-side key the native side never sees', { ...m, extra: 1 } as unknown as MachineProfile, false],
    ['a real change', { ...m, rapid_mm_min: 19999 }, true],
    ['a changed post', { ...m, post: { ...m.post, decimals: 4 } }, true],
  ])('%s', (_, edited, changed) => expect(machineChanged(edited, m)).toBe(changed));
  it('no machine in use counts as changed', () => expect(machineChanged(m, null)).toBe(true));
});

describe('profileOptions', () => {
  it('groups by process in the page order, beta processes marked, each in its own order', () => {
    const laser: MachineProfile = { ...plasmaMachine(), id: 'laser-1', name: 'Laser One', process: 'Laser', controller: '' };
    const options = profileOptions([routerMachine(), laser, plasmaMachine()]);
    expect(options.map((o) => [o.value, o.group, o.hint])).toEqual([
      ['plasma-a', 'Plasma Table', 'LinuxCNC'],
      ['laser-1', 'Laser Cutter (Beta)', undefined],
      ['router-b', 'CNC Router or Mill (Beta)', 'LinuxCNC'],
    ]);
  });
});
