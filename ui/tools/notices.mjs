// The notices of the open-source software in the page's build, made while
// the page is built: every npm package with a module in the bundle (from the
// bundle's own module list), with its licence text from the package folder,
// and the native libraries the program links (cmake/native_libraries.txt),
// with their copyright and licence texts from their Debian packages'
// copyright files. The text takes the place of the mark in
// dialogs/notices_text.ts, the chunk the licences dialog fetches, and is
// written as THIRD-PARTY-NOTICES.txt beside the built program. A bundled
// package or a native library without its licence text fails the build: the
// program must not ship code whose notice it lacks.
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve, sep } from 'node:path';
import process from 'node:process';

const here = import.meta.dirname;
export const nativeListFile = resolve(here, '../../cmake/native_libraries.txt');
export const noticesMark = '__TORVANE_NOTICES__';

const rule = (c) => c.repeat(80);
const licenceFile = /^(licen[cs]e|copying)([.-].*)?$/i;

/** The package folder of a bundled module, or null for the page's own code. */
export function packageDirOf(moduleId) {
  const id = moduleId.replace(/^\0/, '').split('?')[0].split(sep).join('/');
  const at = id.lastIndexOf('/node_modules/');
  if (at < 0) return null;
  const rest = id.slice(at + '/node_modules/'.length).split('/');
  const depth = rest[0].startsWith('@') ? 2 : 1;
  if (rest.length < depth) return null;
  return id.slice(0, at) + '/node_modules/' + rest.slice(0, depth).join('/');
}

/** Name, version, licence and licence text of a package folder; `text` null when it has none. */
export function readPackage(dir) {
  const meta = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
  const licence = typeof meta.license === 'string' ? meta.license : (meta.license?.type ?? 'UNKNOWN');
  const files = readdirSync(dir).filter((f) => licenceFile.test(f)).sort();
  const text = files.length > 0 ? files.map((f) => readFileSync(join(dir, f), 'utf8').trim()).join('\n\n') : null;
  return { name: meta.name, version: meta.version ?? '', licence, text };
}

/** The bundled packages of a list of module ids, each once, sorted by name. */
export function bundledPackages(moduleIds) {
  const dirs = new Set();
  for (const id of moduleIds) {
    const dir = packageDirOf(id);
    if (dir && existsSync(join(dir, 'package.json'))) dirs.add(dir);
  }
  const byName = new Map();
  for (const dir of dirs) {
    const pkg = readPackage(dir);
    byName.set(`${pkg.name}@${pkg.version}`, pkg);
  }
  return [...byName.values()].sort((a, b) => a.name.localeCompare(b.name) || a.version.localeCompare(b.version));
}

/** The native libraries of the list file: name, version, licence, and the
 * Debian package whose copyright file holds its notice. */
export function readNativeList(text) {
  return text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line && !line.startsWith('#'))
    .map((line) => {
      const [name, version, licence, debian, use] = line.split('|').map((s) => s.trim());
      return { name, version, licence, debian: debian || null, use: use || null };
    });
}

/** The paragraphs of a machine-readable Debian copyright file: each a map of
 * field name to its value (continuation lines joined by newlines, a lone "."
 * as an empty line). */
export function copyrightParagraphs(text) {
  const paragraphs = [];
  let fields = null;
  let last = null;
  for (const raw of text.split(/\r?\n/)) {
    if (raw.trim() === '') {
      if (fields) paragraphs.push(fields);
      fields = null;
      last = null;
      continue;
    }
    fields ??= new Map();
    if (/^[ \t]/.test(raw) && last) {
      const line = raw.trim() === '.' ? '' : raw.replace(/^[ \t]/, '');
      fields.set(last, `${fields.get(last)}\n${line}`);
      continue;
    }
    const colon = raw.indexOf(':');
    if (colon < 0) continue;
    last = raw.slice(0, colon).trim().toLowerCase();
    fields.set(last, raw.slice(colon + 1).trim());
  }
  if (fields) paragraphs.push(fields);
  return paragraphs;
}

// SPDX identifiers whose full text Debian keeps in /usr/share/common-licenses.
const commonLicence = {
  'Apache-2.0': 'Apache-2.0',
  'CC0-1.0': 'CC0-1.0',
  'GPL-2.0': 'GPL-2',
  'GPL-3.0': 'GPL-3',
  'LGPL-2.0': 'LGPL-2',
  'LGPL-2.1': 'LGPL-2.1',
  'LGPL-3.0': 'LGPL-3',
  'MPL-1.1': 'MPL-1.1',
  'MPL-2.0': 'MPL-2.0',
};
// Other SPDX identifiers and the short names copyright files give them.
const copyrightNames = {
  MIT: ['MIT', 'Expat'],
  'BSL-1.0': ['BSL-1.0', 'boost'],
  'BSD-2-Clause': ['BSD-2-Clause'],
  'BSD-3-Clause': ['BSD-3-Clause'],
  ISC: ['ISC'],
  curl: ['curl'],
};

/** The SPDX identifiers of a licence expression. */
export function licenceIds(expression) {
  return [...new Set(expression.split(/\s+(?:AND|OR|WITH)\s+|[()\s]+/).filter(Boolean))];
}

/** The texts a native library's notice carries, from its Debian package's
 * copyright file: the copyright and licence of its main files, then the full
 * text of each licence its expression names. Throws when the file or a
 * licence's text is missing. */
export function nativeTexts(library, { docRoot = '/usr/share/doc', licenceRoot = '/usr/share/common-licenses' } = {}) {
  const where = join(docRoot, library.debian ?? '', 'copyright');
  if (!library.debian || !existsSync(where)) throw new Error(`${library.name}: no copyright file (${where})`);
  const paragraphs = copyrightParagraphs(readFileSync(where, 'utf8'));
  const licenceOf = (p) => {
    const value = p.get('license') ?? '';
    const cut = value.indexOf('\n');
    return cut < 0 ? { names: value, text: '' } : { names: value.slice(0, cut), text: value.slice(cut + 1).trim() };
  };
  // A licence's full text: a paragraph of its own, else one given beside a Files field.
  const byName = (name) => {
    const wanted = name.toLowerCase();
    const found = paragraphs
      .filter((p) => p.has('license') && licenceOf(p).names.toLowerCase() === wanted && licenceOf(p).text)
      .sort((a, b) => Number(a.has('files')) - Number(b.has('files')));
    return found.length > 0 ? licenceOf(found[0]).text : null;
  };
  const texts = [];
  const main = paragraphs.find((p) => (p.get('files') ?? '').split(/\s+/).includes('*'));
  if (main) {
    const licence = licenceOf(main);
    const body = licence.text || byName(licence.names) || '';
    texts.push([`Copyright: ${main.get('copyright') ?? ''}`, `License: ${licence.names}`, ...(body ? ['', body] : [])].join('\n'));
  }
  const missing = [];
  for (const id of licenceIds(library.licence)) {
    const base = id.replace(/(-or-later|-only|\+)$/, '');
    const common = commonLicence[base] ? join(licenceRoot, commonLicence[base]) : null;
    let text = common && existsSync(common) ? readFileSync(common, 'utf8').trim() : null;
    for (const name of copyrightNames[base] ?? [base]) text ??= byName(name);
    if (text === null) missing.push(id);
    else texts.push(text);
  }
  if (missing.length > 0) throw new Error(`${library.name}: no text for ${missing.join(', ')} in ${where}`);
  // Copies of one licence differ only in their indentation from file to file.
  const tidy = (text) => text.split('\n').map((line) => line.trim()).join('\n');
  const out = [];
  for (const text of texts.map(tidy)) if (!out.some((kept) => kept.includes(text))) out.push(text);
  return out;
}

/** Words joined by ", " and wrapped at 80 columns. */
function wrapList(names) {
  const lines = [];
  let line = '';
  for (const [i, name] of names.entries()) {
    const word = i < names.length - 1 ? `${name},` : name;
    if (line && line.length + 1 + word.length > 80) {
      lines.push(line);
      line = word;
    } else line = line ? `${line} ${word}` : word;
  }
  if (line) lines.push(line);
  return lines;
}

/** The notices document, lines ending in CR LF. */
export function noticesText({ native, packages }) {
  const lines = ['Torvane Open Source Licenses', ''];
  lines.push('Torvane contains the open-source software listed below, each with its version and its licence.');
  lines.push('The licence texts follow the lists.', '');
  const section = (title, items) => {
    if (items.length === 0) return;
    lines.push(`${title} (${items.length})`);
    for (const c of items) lines.push(`  ${c.name} ${c.version} (${c.licence})`);
    lines.push('');
  };
  section('Native Libraries', native);
  section('Page Packages', packages);
  const texts = new Map();
  const cover = (text, who) => {
    const covered = texts.get(text) ?? [];
    covered.push(who);
    texts.set(text, covered);
  };
  for (const c of native) for (const text of c.texts ?? []) cover(text, `${c.name} ${c.version}`);
  for (const p of packages) if (p.text !== null) cover(p.text, `${p.name} ${p.version}`);
  lines.push(`License Texts (${texts.size})`, '');
  for (const [text, covered] of texts) {
    lines.push(rule('='), ...wrapList(covered), rule('-'), '', ...text.split(/\r?\n/), '');
  }
  return lines.join('\r\n');
}

/** The page build's step that writes the notices into their chunk. */
export function notices() {
  return {
    name: 'torvane-notices',
    apply: 'build',
    generateBundle(_options, bundle) {
      const chunks = Object.values(bundle).filter((c) => c.type === 'chunk');
      const target = chunks.filter((c) => c.code.includes(noticesMark));
      if (target.length === 0) return;
      const packages = bundledPackages(chunks.flatMap((c) => Object.keys(c.modules ?? {}).concat(c.moduleIds ?? [])));
      const missing = packages.filter((p) => p.text === null).map((p) => `${p.name} ${p.version}`);
      if (missing.length > 0) this.error(`These bundled packages have no licence text: ${missing.join(', ')}.`);
      const native = readNativeList(readFileSync(nativeListFile, 'utf8')).map((library) => {
        try {
          return { ...library, texts: nativeTexts(library) };
        } catch (e) {
          return this.error(`A native library's notice is missing: ${e.message}.`);
        }
      });
      const text = noticesText({ native, packages });
      // The same text beside the built program, for a reader without the page.
      if (process.env.TORVANE_BUILD_DIR) {
        const dir = join(process.env.TORVANE_BUILD_DIR, 'app');
        mkdirSync(dir, { recursive: true });
        writeFileSync(join(dir, 'THIRD-PARTY-NOTICES.txt'), text);
      }
      const quoted = new RegExp(`(["'\`])${noticesMark}\\1`, 'g');
      for (const c of target) c.code = c.code.replace(quoted, () => JSON.stringify(text));
    },
  };
}
