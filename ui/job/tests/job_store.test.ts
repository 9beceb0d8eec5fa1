import { beforeEach, describe, expect, it } from 'vitest';
import type { Instance } from '../../app/forms';
import { createJobStore, type JobStore } from '../job_store';
import { buildJobDoc, sheetCount } from '../job_doc';
import { at, copy, part, preset, sheet } from './fixtures';

type Store = ReturnType<typeof createJobStore>;
let store: Store;
const s = () => store.getState();

/** An open job with part p (100 x 50) and q: copies a (placed), b (placed, locked), c (tray) of p, d (placed) of q. */
function seeded() {
  store = createJobStore();
  s().newJob(preset(), sheet);
  s().addParts([part('p'), part('q')]);
  const instances: Instance[] = [
    copy('a', 'p', at(100, 100, 90)),
    copy('b', 'p', at(300, 100), true),
    copy('c', 'p'),
    copy('d', 'q', at(500, 100)),
  ];
  store.setState({
    doc: { ...s().doc, instances, starts: [{ part_id: 'p', contour_id: 1, at: { x: 0, y: 0 } }] },
    past: [],
    future: [],
  });
}

beforeEach(seeded);

const placed = (id: string) => s().doc.instances.find((i) => i.id === id)?.placed ?? null;

describe('editing actions', () => {
  const cases: [string, (st: JobStore) => void, number][] = [
    ['rename', (st) => st.rename('Brackets'), 1],
    ['rename to the same trimmed name', (st) => st.rename(`  ${st.doc.name} `), 0],
    ['rename to blanks in an untitled job', (st) => (st.rename('Untitled job'), st.rename('   ')), 0],
    ['setPreset to another preset', (st) => st.setPreset(preset('steel-12')), 1],
    ['setPreset to the same preset', (st) => st.setPreset(preset()), 0],
    ['setSheet', (st) => st.setSheet({ w_mm: 2000, l_mm: 1000, label: 'S-1' }), 1],
    ['setSheet to the same sheet', (st) => st.setSheet({ ...sheet }), 0],
    ['takeStock', (st) => st.takeStock('stock-1', sheet, null, false), 1],
    ['addParts', (st) => st.addParts([part('r')]), 1],
    ['addParts of nothing', (st) => st.addParts([]), 0],
    ['removePart', (st) => st.removePart('q'), 1],
    ['removePart of a part not in the job', (st) => st.removePart('zz'), 0],
    ['replacePart', (st) => st.replacePart('p', part('p2')), 1],
    ['replacePart of a part not in the job', (st) => st.replacePart('zz', part('p3')), 0],
    ['setOffcuts', (st) => st.setOffcuts(true), 1],
    ['setOffcuts to the same value', (st) => st.setOffcuts(null), 0],
    ['setRest', (st) => st.setRest(true), 1],
    ['setRest to the same value', (st) => st.setRest(false), 0],
    ['setThickness', (st) => st.setThickness(9.6), 1],
    ['setThickness to the same value', (st) => st.setThickness(null), 0],
    ['setQuantity up', (st) => st.setQuantity('q', 3), 1],
    ['setQuantity to the same count', (st) => st.setQuantity('p', 3), 0],
    ['setPlacements of an unlocked copy at its own place', (st) => st.setPlacements([{ id: 'a', placed: at(100, 100, 90) }]), 1],
    ['setPlacements of a locked copy', (st) => st.setPlacements([{ id: 'b', placed: at(0, 0) }]), 0],
    ['setPlacements of no known copy', (st) => st.setPlacements([{ id: 'zz', placed: at(0, 0) }]), 0],
    ['rotate', (st) => st.rotate(['a', 'd'], 90), 1],
    ['rotate of only locked copies', (st) => st.rotate(['b'], 90), 0],
    ['rotate of only tray copies', (st) => st.rotate(['c'], 90), 0],
    ['rotate by a full turn', (st) => st.rotate(['a'], 360), 0],
    ['setRotation', (st) => st.setRotation(['a', 'd'], 90), 1],
    ['setRotation to the angle it has', (st) => st.setRotation(['a'], 450), 0],
    ['mirror of a tray copy', (st) => st.mirror(['c']), 1],
    ['mirror of a locked copy', (st) => st.mirror(['b']), 0],
    ['nudge', (st) => st.nudge(['a'], 1, 0), 1],
    ['nudge of a locked copy', (st) => st.nudge(['b'], 1, 0), 0],
    ['nudge by nothing', (st) => st.nudge(['a'], 0, 0), 0],
    ['duplicate', (st) => void st.duplicate(['c']), 1],
    ['duplicate of no copy', (st) => void st.duplicate(['zz']), 0],
    ['remove', (st) => st.remove(['c']), 1],
    ['remove of no copy', (st) => st.remove(['zz']), 0],
    ['setLocked', (st) => st.setLocked(['a'], true), 1],
    ['setLocked of a tray copy', (st) => st.setLocked(['c'], true), 0],
    ['setLocked to the flag it has', (st) => st.setLocked(['b'], true), 0],
    ['setStart', (st) => st.setStart('p', 2, { x: 1, y: 1 }), 1],
    ['setStart removing a start that is not there', (st) => st.setStart('p', 2, null), 0],
    ['setStart removing a start', (st) => st.setStart('p', 1, null), 1],
    ['clearStarts', (st) => st.clearStarts(), 1],
  ];

  it.each(cases)('%s', (_, act, steps) => {
    if (_ === 'rename to blanks in an untitled job') store.setState({ doc: { ...s().doc, name: 'Untitled job' } });
    const before = { doc: s().doc, revision: s().revision, past: s().past.length };
    act(s());
    expect(s().past.length - before.past).toBe(steps);
    expect(s().revision - before.revision).toBe(steps);
    if (steps === 0) expect(s().doc).toBe(before.doc);
    else {
      expect(s().past.at(-1)).toBe(before.doc);
      expect(s().dirty).toBe(true);
      expect(s().future).toEqual([]);
    }
  });

  it('keeps at most 100 undo steps, and undo then redo gives the same doc', () => {
    const first = s().doc;
    for (let k = 1; k <= 101; k++) s().nudge(['a'], 1, 0);
    expect(s().past).toHaveLength(100);
    expect(s().past[0]).not.toBe(first);
    expect(placed('a')?.x_mm).toBe(201);
    const latest = s().doc;
    let revision = s().revision;
    const grew = () => {
      expect(s().revision).toBe(revision + 1);
      revision = s().revision;
    };
    s().undo();
    grew();
    expect(placed('a')?.x_mm).toBe(200);
    s().redo();
    grew();
    expect(s().doc).toBe(latest);
    for (let k = 0; k < 100; k++) {
      s().undo();
      grew();
    }
    expect(s().past).toEqual([]);
    expect(placed('a')?.x_mm).toBe(101);
    s().undo();
    expect(s().revision).toBe(revision);
    expect(s().future).toHaveLength(100);
    s().nudge(['a'], 1, 0);
    expect(s().future).toEqual([]);
  });

  it('freezes what it keeps, so an edit in place fails', () => {
    s().nudge(['a'], 1, 0);
    expect(() => {
      (s().doc.instances[0].placed as { x_mm: number }).x_mm = 0;
    }).toThrow(TypeError);
    expect(() => s().doc.instances.push(copy('x', 'p'))).toThrow(TypeError);
  });
});

describe('sheets', () => {
  it('renumbers the sheets after one empties, and counts at least one', () => {
    store.setState({
      doc: {
        ...s().doc,
        instances: [copy('s0', 'p', at(1, 1, 0, 0)), copy('s1', 'p', at(1, 1, 0, 1)), copy('s2', 'q', at(1, 1, 0, 2))],
      },
    });
    expect(sheetCount(s().doc)).toBe(3);
    s().remove(['s1']);
    expect(placed('s2')?.sheet).toBe(1);
    expect(sheetCount(s().doc)).toBe(2);
    s().close();
    expect(sheetCount(s().doc)).toBe(1);
  });
});

describe('turning, mirroring and locking', () => {
  it('mirrors a placed copy at 90 to 270 and back, and a tray copy without turning', () => {
    s().mirror(['a', 'c']);
    expect(placed('a')).toMatchObject({ rotation_deg: 270, mirrored: true });
    expect(s().doc.instances.find((i) => i.id === 'a')?.mirrored).toBe(true);
    expect(s().doc.instances.find((i) => i.id === 'c')).toMatchObject({ mirrored: true, placed: null });
    s().mirror(['a']);
    expect(placed('a')).toMatchObject({ rotation_deg: 90, mirrored: false });
  });

  it.each([
    [350, 10, 0],
    [350, 15, 5],
    [10, -20, 350],
    [0, 360 - 1e-10, 0],
    [90, 720, 90],
  ])('turns %f by %f to %f', (from, by, to) => {
    s().setPlacements([{ id: 'a', placed: at(100, 100, from) }]);
    s().rotate(['a'], by);
    expect(placed('a')?.rotation_deg).toBe(to);
  });

  it('leaves locked copies where they are', () => {
    const b = placed('b');
    s().nudge(['a', 'b'], 5, 5);
    s().rotate(['b'], 90);
    s().mirror(['b']);
    s().setPlacements([{ id: 'b', placed: null }]);
    expect(placed('b')).toBe(b);
    expect(placed('a')).toMatchObject({ x_mm: 105, y_mm: 105 });
  });

  it('never locks a tray copy', () => {
    s().setLocked(['a', 'c'], true);
    expect(s().doc.instances.filter((i) => i.locked).map((i) => i.id)).toEqual(['a', 'b']);
  });
});

describe('duplicate', () => {
  it('puts a copy at 90 degrees one rotated width plus the spacing to the right', () => {
    const [id] = s().duplicate(['a']);
    const made = s().doc.instances.find((i) => i.id === id)!;
    expect(made.placed).toEqual({ ...at(155, 100, 90) });
    expect(made.locked).toBe(false);
    expect(id).not.toBe('a');
  });

  it('makes tray copies of tray copies, in document order, in one step', () => {
    const made = s().duplicate(['d', 'c']);
    expect(s().past).toHaveLength(1);
    const copies = made.map((id) => s().doc.instances.find((i) => i.id === id)!);
    expect(copies.map((c) => [c.part_id, c.placed?.x_mm ?? null])).toEqual([
      ['p', null],
      ['q', 605],
    ]);
  });
});

describe('setQuantity', () => {
  it.each([
    [2.6, 3],
    [-1, 0],
    [5000, 999],
    [0.4, 0],
  ])('%f gives %i copies', (count, copies) => {
    s().setQuantity('q', count);
    expect(s().doc.instances.filter((i) => i.part_id === 'q')).toHaveLength(copies);
  });

  it('removes tray copies first, then placed ones from the last', () => {
    store.setState({
      doc: {
        ...s().doc,
        instances: [copy('t1', 'q'), copy('p1', 'q', at(1, 1)), copy('t2', 'q'), copy('p2', 'q', at(2, 2))],
      },
    });
    s().setQuantity('q', 1);
    expect(s().doc.instances.map((i) => i.id)).toEqual(['p1']);
  });
});

describe('presets, sheets and stock', () => {
  it('keeps the measured thickness only for the same preset id and thickness', () => {
    s().setThickness(9.7);
    s().setPreset({ ...preset(), name: 'renamed' });
    expect(s().doc.thickness).toBe(9.7);
    s().setPreset(preset('steel-10', 5, { thickness_mm: 12 }));
    expect(s().doc.thickness).toBeNull();
    s().setThickness(9.7);
    s().setPreset(preset('other'));
    expect(s().doc.thickness).toBeNull();
  });

  it('clears the stock when a sheet is set, and takes the thickness along only for the same piece', () => {
    s().takeStock('stock-1', { w_mm: 1000, l_mm: 1000, label: 'S-1' }, null, false);
    s().setThickness(9.5);
    s().takeStock('stock-1', { w_mm: 1000, l_mm: 1000, label: 'S-1' }, [{ id: 'c', placed: at(5, 5) }], true);
    expect(s().doc).toMatchObject({ stock: 'stock-1', thickness: 9.5, preset: null });
    expect(s().doc.instances.map((i) => [i.id, i.placed?.x_mm ?? null, i.locked])).toEqual([
      ['a', null, false],
      ['b', null, false],
      ['c', 5, false],
      ['d', null, false],
    ]);
    s().setSheet(sheet);
    expect(s().doc).toMatchObject({ stock: null, thickness: null });
  });
});

describe('parts', () => {
  it('names an untitled empty job after the first drawing, up to its last dot', () => {
    store = createJobStore();
    s().newJob(null, null);
    s().addParts([part('x', 10, 10, 'bracket.v2.dxf'), part('y')]);
    expect(s().doc.name).toBe('bracket.v2');
    expect(s().doc.instances.map((i) => i.part_id)).toEqual(['x', 'y']);
    s().addParts([part('z', 10, 10, 'other.dxf')]);
    expect(s().doc.name).toBe('bracket.v2');
  });

  it('moves start points to the replacing part only for contours it still has', () => {
    s().setStart('p', 2, { x: 3, y: 4 });
    const withoutHole = { ...part('p2'), hole_ids: [], holes: [] };
    s().replacePart('p', withoutHole);
    expect(s().doc.partIds).toEqual(['p2', 'q']);
    expect(s().doc.starts).toEqual([{ part_id: 'p2', contour_id: 1, at: { x: 0, y: 0 } }]);
    expect(s().doc.instances.filter((i) => i.part_id === 'p2')).toHaveLength(3);
    expect(Object.keys(s().parts).sort()).toEqual(['p', 'p2', 'q']);
  });
});

describe('whole-job actions', () => {
  it('make no undo step and move the revision on', () => {
    s().nudge(['a'], 1, 0);
    const r = s().revision;
    s().markSaved('/jobs/a.torvane', '2026-01-01T00:00:00Z');
    expect(s()).toMatchObject({ dirty: false, path: '/jobs/a.torvane', revision: r });
    s().close();
    expect(s()).toMatchObject({ open: false, past: [], future: [], revision: r + 1, path: '/jobs/a.torvane' });
    s().newJob(null, sheet);
    expect(s()).toMatchObject({ open: true, path: null, created: null, revision: r + 2, dirty: false });
    expect(buildJobDoc(s().id, s().created, s().doc)).toBeNull();
  });
});
