import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { resetScreens, screens } from '../../app/screens';
import { dialogs, unregisterDialog } from '../../job/dialog_queue';
import { bundledPackages, nativeTexts, noticesText, readNativeList } from '../../tools/notices.mjs';
import { noticesFailed, noticesSource } from '../licenses_dialog';
import { registerLicensesDialog } from '../licenses_register';
import { freshDialogState, host } from './host';

const realLoad = noticesSource.load;
let release: (text: string) => void;
let refuse: (e: unknown) => void;
beforeEach(() => {
  freshDialogState();
  registerLicensesDialog();
  noticesSource.load = () =>
    new Promise<string>((ok, fail) => {
      release = ok;
      refuse = fail;
    });
});
afterEach(() => {
  cleanup();
  unregisterDialog('licenses');
  resetScreens();
  noticesSource.load = realLoad;
});

const box = () => document.querySelector('pre.code-box.licenses') as HTMLElement | null;

describe('the licences dialog', () => {
  it('opens from the start screen link with a busy box that fills when the text arrives; Done resolves', async () => {
    host();
    screens.openLicences();
    await screen.findByRole('dialog', { name: 'Open Source Licenses' });
    await waitFor(() => expect(box()).not.toBeNull());
    expect([box()!.getAttribute('aria-busy'), box()!.textContent]).toEqual(['true', '']);
    // Enter right after opening presses Done: the button has the focus.
    await waitFor(() => expect(document.activeElement?.textContent).toBe('Done'));
    await act(async () => release('Torvane Open Source Licenses\r\n'));
    expect([box()!.getAttribute('aria-busy'), box()!.textContent]).toEqual(['false', 'Torvane Open Source Licenses\r\n']);
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('drops a text that arrives after closing', async () => {
    host();
    const asked = dialogs.licenses();
    await waitFor(() => expect(box()).not.toBeNull());
    const late = release;
    fireEvent.click(await screen.findByRole('button', { name: 'Done' }));
    await asked;
    await act(async () => late('late text'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.body.textContent).not.toContain('late text');
  });

  it('shows the reinstall callout when the text cannot load', async () => {
    host();
    void dialogs.licenses();
    await waitFor(() => expect(box()).not.toBeNull());
    await act(async () => refuse(new Error('chunk missing')));
    expect(screen.getByRole('alert').textContent).toBe(noticesFailed);
    expect(box()).toBeNull();
  });
});

describe('the notices text', () => {
  let root: string;
  beforeEach(() => {
    root = mkdtempSync(join(tmpdir(), 'notices-'));
  });
  afterEach(() => rmSync(root, { recursive: true, force: true }));

  function pkg(name: string, version: string, licence: string, text: string | null) {
    const dir = join(root, 'node_modules', name);
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'package.json'), JSON.stringify({ name, version, license: licence }));
    if (text !== null) writeFileSync(join(dir, 'LICENSE'), text);
    mkdirSync(join(dir, 'dist'), { recursive: true });
    return join(dir, 'dist', 'index.js');
  }

  it('lists each bundled package once with its licence, and each distinct text once with the packages it covers', () => {
    const ids = [
      pkg('@scope/alpha', '1.0.0', 'MIT', 'MIT text'),
      pkg('beta', '2.1.0', 'MIT', 'MIT text'),
      pkg('gamma', '0.3.0', 'ISC', 'ISC text'),
      join(root, 'app', 'main.tsx'),
    ];
    const packages = bundledPackages([...ids, ids[0], `\0${ids[2]}?commonjs-proxy`]);
    expect(packages.map((p) => p.name)).toEqual(['@scope/alpha', 'beta', 'gamma']);
    const text = noticesText({ native: readNativeList('# a comment\nfmt | 9.1.0 | MIT\n'), packages });
    const lines = text.split('\r\n');
    expect(text.includes('\n') && !/[^\r]\n/.test(text)).toBe(true);
    expect(lines[0]).toBe('Torvane Open Source Licenses');
    expect(lines).toContain('Native Libraries (1)');
    expect(lines).toContain('  fmt 9.1.0 (MIT)');
    expect(lines).toContain('Page Packages (3)');
    expect(lines).toContain('  @scope/alpha 1.0.0 (MIT)');
    expect(lines).toContain('License Texts (2)');
    const mit = lines.indexOf('='.repeat(80));
    expect(lines.slice(mit, mit + 5)).toEqual(['='.repeat(80), '@scope/alpha 1.0.0, beta 2.1.0', '-'.repeat(80), '', 'MIT text']);
  });

  it('marks a bundled package that carries no licence text', () => {
    const packages = bundledPackages([pkg('bare', '1.0.0', 'MIT', null), pkg('dressed', '1.0.0', 'MIT', 'MIT text')]);
    expect(packages.filter((p) => p.text === null).map((p) => p.name)).toEqual(['bare']);
  });

  // A Debian copyright file: the main files' paragraph names its licence,
  // whose text is a paragraph of its own; a second licence is kept in the
  // common licences folder.
  const copyright = [
    'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/',
    '',
    'Files: *',
    'Copyright: 2001 Some Author',
    'License: LGPL-2.1+',
    '',
    'Files: extra/*',
    'Copyright: 2002 Other Author',
    'License: Expat',
    '    Permission is hereby granted,',
    '    .',
    '    free of charge.',
    '',
    'License: LGPL-2.1+',
    ' This library is free software.',
    '',
  ].join('\n');

  function debianRoots() {
    const docRoot = join(root, 'doc');
    const licenceRoot = join(root, 'common-licenses');
    mkdirSync(join(docRoot, 'libdemo1'), { recursive: true });
    mkdirSync(licenceRoot, { recursive: true });
    writeFileSync(join(docRoot, 'libdemo1', 'copyright'), copyright);
    writeFileSync(join(licenceRoot, 'LGPL-2.1'), 'GNU LESSER GENERAL PUBLIC LICENSE\n   Version 2.1\n');
    return { docRoot, licenceRoot };
  }

  it('carries a native library\'s copyright and the full text of every licence it names, each distinct text once', () => {
    const [demo] = readNativeList('demo | 1.0 | LGPL-2.1-or-later AND MIT | libdemo1 | linked\n');
    expect(demo).toMatchObject({ name: 'demo', debian: 'libdemo1', use: 'linked' });
    const texts = nativeTexts(demo, debianRoots());
    expect(texts).toEqual([
      'Copyright: 2001 Some Author\nLicense: LGPL-2.1+\n\nThis library is free software.',
      'GNU LESSER GENERAL PUBLIC LICENSE\nVersion 2.1',
      'Permission is hereby granted,\n\nfree of charge.',
    ]);
    const text = noticesText({ native: [{ ...demo, texts }, { ...demo, name: 'twin', texts: [texts[1]] }], packages: [] });
    const lines = text.split('\r\n');
    expect(lines).toContain('License Texts (3)');
    expect(lines).toContain('demo 1.0, twin 1.0');
  });

  it('refuses a native library whose copyright file or licence text is missing, or that names a licence for another one\'s text', () => {
    const roots = debianRoots();
    const [gone, unknown, misnamed, named] = readNativeList(
      'gone | 1 | MIT | libgone0 | linked\nodd | 1 | Zlib | libdemo1 | linked\n' +
        'unicode | 1 | Unicode-3.0 | libunicode1 | linked\nunicode | 1 | MIT | libunicode1 | linked\n',
    );
    expect(() => nativeTexts(gone, roots)).toThrow(/no copyright file/);
    expect(() => nativeTexts(unknown, roots)).toThrow(/no text for Zlib/);
    // A file whose only text is MIT's is named MIT, not the Unicode licence.
    mkdirSync(join(roots.docRoot, 'libunicode1'));
    writeFileSync(join(roots.docRoot, 'libunicode1', 'copyright'), 'Files: *\nCopyright: 1991 Unicode\nLicense: MIT\n Permission is hereby granted.\n');
    expect(() => nativeTexts(misnamed, roots)).toThrow(/no text for Unicode-3.0/);
    expect(nativeTexts(named, roots)).toEqual(['Copyright: 1991 Unicode\nLicense: MIT\n\nPermission is hereby granted.']);
  });
});
