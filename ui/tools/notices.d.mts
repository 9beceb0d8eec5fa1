// The types of the notices step (notices.mjs) for the build's configuration and its tests.
import type { Plugin } from 'vite';

export interface BundledPackage {
  name: string;
  version: string;
  licence: string;
  /** The package's licence files; null when it has none. */
  text: string | null;
}
export interface NativeLibrary {
  name: string;
  version: string;
  licence: string;
}
export const nativeListFile: string;
export const noticesMark: string;
export function packageDirOf(moduleId: string): string | null;
export function readPackage(dir: string): BundledPackage;
export function bundledPackages(moduleIds: Iterable<string>): BundledPackage[];
export function readNativeList(text: string): NativeLibrary[];
export function noticesText(parts: { native: NativeLibrary[]; packages: BundledPackage[] }): string;
export function notices(): Plugin;
