// Two test projects: the page's own modules under jsdom, and the browser
// tests (e2e/*.e2e.ts), which drive Debian's chromium from node.
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  test: {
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
