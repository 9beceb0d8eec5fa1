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
  /** The Debian package whose copyright file holds the library's notice. */
  debian: string | null;
  /** "linked" for a shared library the program loads, "headers" for one it compiles in. */
  use: string | null;
  /** The notice's texts (copyright, licences), once read. */
  texts?: string[];
}
export const nativeListFile: string;
export const noticesMark: string;
export function packageDirOf(moduleId: string): string | null;
export function readPackage(dir: string): BundledPackage;
export function bundledPackages(moduleIds: Iterable<string>): BundledPackage[];
export function readNativeList(text: string): NativeLibrary[];
export function copyrightParagraphs(text: string): Map<string, string>[];
export function licenceIds(expression: string): string[];
export function nativeTexts(library: NativeLibrary, roots?: { docRoot?: string; licenceRoot?: string }): string[];
export function noticesText(parts: { native: NativeLibrary[]; packages: BundledPackage[] }): string;
export function notices(): Plugin;
