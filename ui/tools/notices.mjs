// The notices of the open-source software in the page's build, made while
// the page is built: every npm package with a module in the bundle (from the
// bundle's own module list), with its licence text from the package folder,
// and the native libraries the program links (cmake/native_libraries.txt).
// The text takes the place of the mark in dialogs/notices_text.ts, the chunk
// the licences dialog fetches. A bundled package without a licence text
// fails the build: the program must not ship code whose notice it lacks.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join, resolve, sep } from 'node:path';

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

/** The native libraries of the list file: name, version, licence. */
export function readNativeList(text) {
  return text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line && !line.startsWith('#'))
    .map((line) => {
      const [name, version, licence] = line.split('|').map((s) => s.trim());
      return { name, version, licence };
    });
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
  for (const p of packages) {
    if (p.text === null) continue;
    const covered = texts.get(p.text) ?? [];
    covered.push(`${p.name} ${p.version}`);
    texts.set(p.text, covered);
  }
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
      const text = noticesText({ native: readNativeList(readFileSync(nativeListFile, 'utf8')), packages });
      const quoted = new RegExp(`(["'\`])${noticesMark}\\1`, 'g');
      for (const c of target) c.code = c.code.replace(quoted, () => JSON.stringify(text));
    },
  };
}
