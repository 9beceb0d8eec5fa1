import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { OpenedJob } from '../../app/forms';
import {
  buildJobDoc,
  commonRotation,
  docFromNative,
  effectivePreset,
  emptyJobDoc,
  normalizeAngle,
  rotatedSize,
  uuidFromBytes,
} from '../job_doc';
import { createJobStore } from '../job_store';
import { at, copy, part, preset, sheet } from './fixtures';

describe('ids', () => {
  it('makes version 4, variant 10 text in lower-case 8-4-4-4-12 groups from random bytes', () => {
    for (const fill of [0x00, 0xff, 0xa5]) {
      const id = uuidFromBytes(new Uint8Array(16).fill(fill));
      expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    }
    expect(uuidFromBytes(Uint8Array.from({ length: 16 }, (_, i) => i))).toBe('00010203-0405-4607-8809-0a0b0c0d0e0f');
  });
});

describe('angles and sizes', () => {
  it.each([
    [370, 10],
    [-90, 270],
    [360, 0],
    [360 - 1e-10, 0],
    [-1e-10, 0],
    [359.5, 359.5],
  ])('normalises %f to %f', (deg, to) => expect(normalizeAngle(deg)).toBeCloseTo(to, 12));

  it('swaps the size at odd quarter turns and bounds it between', () => {
    const p = part('p', 100, 50);
    expect(rotatedSize(p, 90)).toEqual({ w: 50, h: 100 });
    expect(rotatedSize(p, 180 + 1e-12)).toEqual({ w: 100, h: 50 });
    expect(rotatedSize(p, -90)).toEqual({ w: 50, h: 100 });
    const d = rotatedSize(p, 45);
    expect(d.w).toBeCloseTo(150 / Math.SQRT2, 9);
    expect(d.h).toBeCloseTo(150 / Math.SQRT2, 9);
  });

  it('finds the rotation shared by the placed copies of a selection', () => {
    const doc = {
      ...emptyJobDoc(),
      instances: [copy('a', 'p', at(0, 0, 90)), copy('b', 'p', at(0, 0, 90 + 1e-12)), copy('c', 'p'), copy('d', 'p', at(0, 0, 0))],
    };
    expect(commonRotation(doc, ['a', 'b', 'c'])).toBe(90);
    expect(commonRotation(doc, ['a', 'd'])).toBeNull();
    expect(commonRotation(doc, ['c'])).toBeNull();
  });

  it('gives a mill preset the measured thickness and leaves the others', () => {
    const mill = preset('m', 5, { process: 'Mill' });
    expect(effectivePreset(mill, 6.2).thickness_mm).toBe(6.2);
    expect(effectivePreset(mill, null)).toBe(mill);
    const plasma = preset();
    expect(effectivePreset(plasma, 6.2)).toBe(plasma);
  });
});

describe('the native job document', () => {
  const opened: OpenedJob = {
    doc: {
      id: '2b1f0a84-9f5e-4c0a-b2b4-7d6f8c1e2a3b',
      name: 'Brackets',
      preset: preset(),
      sheet: { ...sheet, cut: [[0, 0, 10, 0, 10, 10]] },
      part_ids: ['p'],
      instances: [copy('a', 'p', at(10, 20, 90)), copy('b', 'p')],
      starts: [{ part_id: 'p', contour_id: 1, at: { x: 1, y: 2 } }],
      stock: 'stock-1',
      offcuts: true,
      rest: true,
      thickness_mm: 9.8,
      created: '2026-03-01T10:00:00.000000Z',
    },
    parts: [part('p')],
    path: '/jobs/brackets.torvane',
    warnings: [],
  };

  it('round-trips through load to an equal doc', () => {
    const store = createJobStore();
    store.getState().load(opened);
    const s = store.getState();
    expect(s).toMatchObject({ open: true, id: opened.doc.id, path: opened.path, dirty: false });
    expect(buildJobDoc(s.id, s.created, s.doc)).toEqual(opened.doc);
    expect(Object.keys(buildJobDoc(s.id, s.created, s.doc)!)).toEqual([
      'id', 'name', 'preset', 'sheet', 'part_ids', 'instances', 'starts', 'stock', 'offcuts', 'rest', 'thickness_mm', 'created',
    ]);
  });

  it('reads missing members as their empty values and marks a job without a path dirty', () => {
    const stored = { id: 'j', name: 'n', preset: preset(), sheet, part_ids: [], instances: [] } as unknown as OpenedJob['doc'];
    expect(docFromNative(stored)).toMatchObject({ starts: [], stock: null, offcuts: null, rest: false, thickness: null });
    expect(docFromNative({ ...stored, rest: 'yes' } as never).rest).toBe(false);
    const store = createJobStore();
    store.getState().load({ doc: stored, parts: [], path: null, warnings: [] });
    expect(store.getState().dirty).toBe(true);
  });

  it('builds nothing without a preset or a sheet', () => {
    expect(buildJobDoc('j', null, emptyJobDoc(preset(), null))).toBeNull();
    expect(buildJobDoc('j', null, emptyJobDoc(null, sheet))).toBeNull();
    expect(buildJobDoc('j', null, emptyJobDoc(preset(), sheet))).not.toBeNull();
  });

  // The program's own recorded open_job answer, once it is recorded.
  const answers = resolve(import.meta.dirname, '../../../app/tests/data/forms/answers');
  const recorded = existsSync(answers)
    ? readdirSync(answers)
        .filter((f) => f.endsWith('.json'))
        .map((f) => JSON.parse(readFileSync(join(answers, f), 'utf8')) as unknown)
        .filter((v): v is OpenedJob => typeof v === 'object' && v !== null && 'doc' in v && 'parts' in v)
    : [];
  it.skipIf(recorded.length === 0)('round-trips the recorded OpenedJob answer', () => {
    for (const answer of recorded) {
      const store = createJobStore();
      store.getState().load(answer);
      const s = store.getState();
      const built = buildJobDoc(s.id, s.created, s.doc);
      expect(built).not.toBeNull();
      const again = createJobStore();
      again.getState().load({ ...answer, doc: built! });
      expect(again.getState().doc).toEqual(s.doc);
    }
  });
});
