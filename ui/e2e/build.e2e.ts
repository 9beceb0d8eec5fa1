// The built page as the program carries it: the entry document in its order
// with no inline script or style, every file named under /assets/ with a
// content hash and with a type the asset table knows, the program's table
// holding every built file, and a start screen that does not wait for the
// sheet view's renderer.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { extname, join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { distDir, uiOut, uiSource } from '../build_paths.ts';

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name);
    return statSync(full).isDirectory() ? files(full) : [full];
  });
}

const built = files(distDir).map((f) => '/' + relative(distDir, f));
const index = readFileSync(join(distDir, 'index.html'), 'utf8');

describe('the built page', () => {
  it('has the entry document in order, without inline script or style', () => {
    const tags = [...index.matchAll(/<(!doctype html|html[^>]*|meta[^>]*|title|script[^>]*|link[^>]*|div[^>]*)>/gi)].map((m) =>
      m[1].replace(/\s+/g, ' '),
    );
    expect(tags[0].toLowerCase()).toBe('!doctype html');
    expect(tags[1]).toBe('html lang="en"');
    expect(tags[2]).toBe('meta charset="UTF-8" /');
    expect(tags[3]).toBe('meta name="viewport" content="width=device-width, initial-scale=1.0" /');
    expect(tags[4]).toBe('title');
    expect(index).toContain('<title>Torvane</title>');
    expect(tags[5]).toMatch(/^script type="module" crossorigin src="\/assets\/index-[\w-]{8}\.js"$/);
    const rest = tags.slice(6);
    const preloads = rest.filter((t) => t.includes('modulepreload'));
    for (const p of preloads) expect(p).toMatch(/^link rel="modulepreload" crossorigin href="\/assets\/[\w-]+-[\w-]{8}\.js"$/);
    const sheets = rest.filter((t) => t.includes('stylesheet'));
    expect(sheets).toHaveLength(1);
    expect(sheets[0]).toMatch(/^link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]{8}\.css"$/);
    expect(rest.indexOf(sheets[0])).toBe(preloads.length);
    expect(rest.at(-1)).toBe('div id="root"');
    expect(index).toMatch(/<div id="root"><\/div>\s*<\/body>/);

    // No script body and no style element: the policy allows script-src 'self' only.
    for (const m of index.matchAll(/<script([^>]*)>([\s\S]*?)<\/script>/gi)) {
      expect(m[1]).toMatch(/\ssrc=/);
      expect(m[2].trim()).toBe('');
    }
    expect(index).not.toMatch(/<style/i);
    expect(index).not.toMatch(/\son\w+=/i);
  });

  it('names every file but the entry document under /assets/ with a hash, and links only built files', () => {
    for (const path of built) {
      if (path === '/index.html') continue;
      expect(path).toMatch(/^\/assets\/[\w.-]+-[\w-]{8}\.\w+$/);
    }
    for (const m of index.matchAll(/(?:src|href)="([^"]+)"/g)) expect(built).toContain(m[1]);
  });

  it('gives every built file a type the asset table knows', () => {
    const table = readFileSync(resolve(uiSource, '../tools/embed_assets'), 'utf8');
    const known = new Set([...table.matchAll(/^\s+"(\.\w+)":/gm)].map((m) => m[1]));
    expect(known.has('.js')).toBe(true);
    for (const path of built) expect(known, path).toContain(extname(path));
  });

  it('starts with a script under 400 KB that holds no renderer', () => {
    // The entry script and the chunks the entry document preloads with it.
    const first = [...index.matchAll(/(?:src|href)="(\/assets\/[^"]+\.js)"/g)].map((m) => readFileSync(join(distDir, m[1])));
    const size = first.reduce((n, b) => n + b.length, 0);
    console.log(`start screen script: ${size} bytes, ${first.reduce((n, b) => n + gzipSync(b).length, 0)} gzip`);
    expect(size).toBeLessThan(400_000);
    for (const b of first) expect(b.toString('utf8')).not.toMatch(/WebGL2RenderingContext|WebGLRenderer/);
  });

  it('is what the program carries', () => {
    const table = readFileSync(join(uiOut, 'page_assets.cpp'), 'utf8');
    const carried = [...table.matchAll(/^ {2}\{"([^"]+)", \{file_/gm)].map((m) => m[1]);
    expect(carried.sort()).toEqual([...built].sort());
  });
});
