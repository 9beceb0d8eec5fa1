// Where the page's build puts its output: the build folder's ui/ (CMake
// passes it), or ../build/ui for a build by hand.
import { resolve } from 'node:path';

export const uiSource = import.meta.dirname;
export const buildRoot = process.env.TORVANE_BUILD_DIR ?? resolve(uiSource, '../build');
export const uiOut = resolve(buildRoot, 'ui');
export const distDir = resolve(uiOut, 'dist');
export const testPagesDir = resolve(uiOut, 'test-pages');
