// The job store on a large job: 50 parts and 2,200 copies. Nudging and
// duplicating 500 selected copies, and 100 undo steps of moves; after the
// 100 steps it prints the heap the store's history retains.
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import { afterAll, bench, describe } from 'vitest';
import type { Instance } from '../app/forms';
import { createJobStore } from '../job/job_store';
import { at, part, preset, sheet } from '../job/tests/fixtures';

setFlagsFromString('--expose-gc');
const gc = runInNewContext('gc') as () => void;

function bigJob() {
  const store = createJobStore();
  store.getState().newJob(preset(), sheet);
  const parts = Array.from({ length: 50 }, (_, k) => part(`part-${k}`, 40 + k, 30 + (k % 7)));
  store.getState().addParts(parts);
  const instances: Instance[] = Array.from({ length: 2200 }, (_, k) => ({
    id: `copy-${k}`,
    part_id: parts[k % 50].id,
    placed: at((k % 60) * 50, Math.floor(k / 60) * 40, (k * 90) % 360, Math.floor(k / 1100)),
    locked: false,
    mirrored: false,
  }));
  store.setState({ doc: { ...store.getState().doc, instances }, past: [], future: [] });
  return store;
}

const selected = Array.from({ length: 500 }, (_, k) => `copy-${k * 4}`);

// What 100 steps of moves keep alive: the heap with the history less the heap without it.
function retainedByHistory(): string {
  const store = bigJob();
  gc();
  const before = process.memoryUsage().heapUsed;
  for (let k = 0; k < 100; k++) store.getState().nudge(selected, 1, 1);
  for (let k = 0; k < 100; k++) store.getState().undo();
  gc();
  const retained = process.memoryUsage().heapUsed - before;
  return `${(retained / 1024 / 1024).toFixed(2)} MiB with ${store.getState().future.length} redo steps kept`;
}

afterAll(() => {
  process.stderr.write(`job store: heap retained after 100 undo steps of moves: ${retainedByHistory()}\n`);
});

describe('job store, 50 parts and 2,200 copies', () => {
  const nudging = bigJob();
  bench('nudge 500 selected copies', () => {
    nudging.getState().nudge(selected, 1, 0);
  });

  const duplicating = bigJob();
  // Each duplicate is undone again (a step back costs next to nothing), so
  // every iteration starts from the same 2,200 copies.
  bench('duplicate 500 copies', () => {
    duplicating.getState().duplicate(selected);
    duplicating.getState().undo();
  });

  // Undoing all 100 steps and redoing them leaves the store as it was, so
  // every iteration does the same work: divide by 200 for one step.
  const undoing = bigJob();
  for (let k = 0; k < 100; k++) undoing.getState().nudge(selected, 1, 1);
  bench('100 undo and 100 redo steps of moves', () => {
    for (let k = 0; k < 100; k++) undoing.getState().undo();
    for (let k = 0; k < 100; k++) undoing.getState().redo();
  });
});
