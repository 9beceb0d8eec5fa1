// The page's build: hashed files under /assets/, no inline script or style,
// so that the page runs under a script-src of 'self' alone.
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { distDir } from './build_paths.ts';
import { notices } from './tools/notices.mjs';

export default defineConfig({
  // The licences dialog's text lists what this build bundles.
  plugins: [react(), notices()],
  base: '/',
  // The hosted service's origin and publishable key, given by the build
  // (ui/app/service_origin.ts, ui/account/service.ts).
  define: {
    __TORVANE_SERVICE_ORIGIN__: JSON.stringify(process.env.TORVANE_SERVICE_ORIGIN ?? ''),
    __TORVANE_SERVICE_KEY__: JSON.stringify(process.env.TORVANE_SERVICE_KEY ?? ''),
  },
  build: {
    outDir: distDir,
    emptyOutDir: true,
    // The polyfill would be an inline script, which the policy refuses.
    modulePreload: { polyfill: false },
    // Every file is carried as a file: an inlined asset would be a data: URL in the script.
    assetsInlineLimit: 0,
    sourcemap: false,
    reportCompressedSize: false,
  },
});
