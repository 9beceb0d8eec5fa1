// Three test projects: the page's own modules under jsdom, the hosted
// service's SQL on a real PostgreSQL, and the browser tests (e2e/*.e2e.ts),
// which drive Debian's chromium from node.
import { defineConfig } from 'vitest/config';
import { BaseSequencer } from 'vitest/node';
import react from '@vitejs/plugin-react';

// The screen tour walks every screen with axe and screenshots: it is the
// longest file of the browser tests by far, and one of the smallest. Without
// the timings of an earlier run (a fresh checkout) vitest starts the larger
// files first, which left the tour to run alone at the end while the other
// worker idled; it starts first, and the rest fill in beside it.
const startFirst = ['e2e/tour.e2e.ts'];

// One test file as vitest hands it to a sequencer.
type TestFile = Parameters<BaseSequencer['sort']>[0][number];

// The files in an order drawn from the seed (a small linear congruential generator).
function shuffled<T>(items: T[], seed: number): T[] {
  const out = [...items];
  let state = seed >>> 0;
  const next = () => ((state = (Math.imul(state, 1664525) + 1013904223) >>> 0) / 2 ** 32);
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(next() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

class LongestFirst extends BaseSequencer {
  override async sort(files: TestFile[]): Promise<TestFile[]> {
    // --sequence.shuffle shuffles the files as well, as vitest's own sequencer does.
    const { shuffle, seed } = this.ctx.config.sequence;
    if (shuffle) return shuffled(files, seed);
    const sorted = await super.sort(files);
    const rank = (f: TestFile) => (startFirst.some((name) => f.moduleId.endsWith(`/${name}`)) ? 0 : 1);
    return sorted.sort((a, b) => rank(a) - rank(b));
  }
}

export default defineConfig({
  plugins: [react()],
  test: {
    sequence: { sequencer: LongestFirst },
    // The default report, then the list of skipped tests (a failure under CI=true).
    reporters: ['default', './tools/skip_reporter.ts'],
    projects: [
      {
        extends: true,
        test: {
          name: 'unit',
          environment: 'jsdom',
          // The files share their workers and jsdom windows: setting a window up
          // for every file cost more than the tests themselves. unit_setup.ts
          // gives each file the state a fresh worker would.
          isolate: false,
          setupFiles: ['./unit_setup.ts'],
          // A first render in a worker compiles the page's modules; on a loaded
          // two-core machine that alone can take seconds.
          testTimeout: 30_000,
          include: ['{app,shell,styles,lib,job,controls,canvas,dialogs,stock,settings,setup,workspace,account,tools}/**/*.test.{ts,tsx}'],
          exclude: ['account/service/**'],
          // The benchmarks in chromium run with the browser tests.
          benchmark: { include: ['bench/*.bench.ts'], exclude: ['bench/*_browser.bench.ts'] },
        },
      },
      {
        extends: true,
        test: {
          name: 'service',
          // The service's migrations on a throwaway PostgreSQL (account/service/tests/pg_server.ts).
          environment: 'node',
          include: ['account/service/tests/*.test.ts'],
          // The page's benchmarks belong to the other two projects: without
          // a block of its own this one took vitest's default and ran them all again.
          benchmark: { include: [] },
          testTimeout: 120_000,
          hookTimeout: 120_000,
        },
      },
      {
        extends: true,
        test: {
          name: 'e2e',
          environment: 'node',
          // The files share their workers: each file launches and closes its
          // own browser and programs, and none changes a module's state for
          // another, so a worker per file only loaded playwright and axe again.
          isolate: false,
          include: ['e2e/*.e2e.ts'],
          benchmark: { include: ['bench/*_browser.bench.ts'] },
          // Generous: the browser tests share the machine with the whole test run.
          testTimeout: 180_000,
          hookTimeout: 120_000,
          // expect.poll waits for what the page shows; its own default of 1 s
          // is no time for a busy machine. The limit only bounds a page that
          // never gets there.
          expect: { poll: { timeout: 30_000 } },
          maxWorkers: 2,
        },
      },
    ],
  },
});
