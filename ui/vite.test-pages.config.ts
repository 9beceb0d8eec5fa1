// The test pages: the bridge hook (one classic script, added to the page by
// the browser tests) and the galleries under e2e/pages. Never carried by the
// program.
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { readdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { testPagesDir, uiSource } from './build_paths.ts';

const pages = readdirSync(resolve(uiSource, 'e2e/pages')).filter((f) => f.endsWith('.html'));

export default defineConfig(({ mode }) => ({
  plugins: [react()],
  root: resolve(uiSource, 'e2e/pages'),
  base: '/test-pages/',
  // A library build leaves process.env alone; the hook runs in a page, where there is none.
  define: mode === 'hook' ? { 'process.env.NODE_ENV': JSON.stringify('production') } : {},
  build:
    mode === 'hook'
      ? {
          outDir: testPagesDir,
          emptyOutDir: false,
          modulePreload: { polyfill: false },
          lib: { entry: resolve(uiSource, 'e2e/hook.ts'), formats: ['iife'], name: 'torvaneHook', fileName: () => 'hook.js' },
        }
      : {
          outDir: testPagesDir,
          emptyOutDir: true,
          modulePreload: { polyfill: false },
          assetsInlineLimit: 0,
          rollupOptions: { input: Object.fromEntries(pages.map((p) => [p.replace(/\.html$/, ''), resolve(uiSource, 'e2e/pages', p)])) },
        },
}));
