// Two test projects: the page's own modules under jsdom, and the browser
// tests (e2e/*.e2e.ts), which drive Debian's chromium from node.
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

class LongestFirst extends BaseSequencer {
  override async sort(files: TestFile[]): Promise<TestFile[]> {
    const sorted = await super.sort(files);
    const rank = (f: TestFile) => (startFirst.some((name) => f.moduleId.endsWith(`/${name}`)) ? 0 : 1);
    return sorted.sort((a, b) => rank(a) - rank(b));
  }
}

export default defineConfig({
  plugins: [react()],
  test: {
    sequence: { sequencer: LongestFirst },
    projects: [
      {
        extends: true,
        test: {
          name: 'unit',
          environment: 'jsdom',
          // A first render in a worker compiles the page's modules; on a loaded
          // two-core machine that alone can take seconds.
          testTimeout: 30_000,
          include: ['{app,shell,styles,lib,job,controls,canvas,dialogs}/**/*.test.{ts,tsx}'],
          benchmark: { include: ['bench/*.bench.ts'] },
        },
      },
      {
        extends: true,
        test: {
          name: 'e2e',
          environment: 'node',
          include: ['e2e/*.e2e.ts'],
          // Generous: the browser tests share the machine with the whole test run.
          testTimeout: 180_000,
          hookTimeout: 120_000,
          maxWorkers: 2,
        },
      },
    ],
  },
});
