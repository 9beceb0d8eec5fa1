// The browser tests' harness: starts the shell's test program or the program
// itself headless on a fresh data folder (seeded from e2e/data/<name>/ when a
// test asks), reads its launch address, drives Debian's chromium through
// playwright-core with the launch options the shell's own check uses, and
// ends the program with SIGTERM, expecting it to exit 0.
import { spawn, type ChildProcess } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { buildRoot, testPagesDir, uiSource } from '../build_paths.ts';
import { StandIn } from './stand_in.ts';

export const shellHeadless = join(buildRoot, 'shell', 'shell_headless');
export const appProgram = join(buildRoot, 'app', 'torvane');
/** The checks against the program wait until it is built. */
export const programBuilt = existsSync(appProgram);
export const artifactsDir = join(buildRoot, 'ui-artifacts');

export interface Running {
  address: string;
  origin: string;
  port: number;
  token: string;
  dataDir: string;
  /** SIGTERM; answers the exit code. */
  stop(): Promise<number | null>;
}

export interface StartOptions {
  program?: string;
  /** A folder of e2e/data to copy into the fresh data folder. */
  seed?: string;
  /** An existing data folder (kept), instead of a fresh one. */
  dataDir?: string;
  /** More command-line arguments after --headless (files to open). */
  args?: string[];
  /** More environment variables of the program (a clock that is off). */
  env?: { [name: string]: string };
}

const started = new Set<ChildProcess>();

export async function startProgram(options: StartOptions = {}): Promise<Running> {
  const program = options.program ?? shellHeadless;
  const fresh = options.dataDir === undefined;
  const dataDir = options.dataDir ?? mkdtempSync(join(tmpdir(), 'torvane-page-'));
  if (options.seed) cpSync(resolve(uiSource, 'e2e/data', options.seed), dataDir, { recursive: true });
  const stateDir = mkdtempSync(join(tmpdir(), 'torvane-state-'));
  const child = spawn(program, ['--headless', ...(options.args ?? [])], {
    // The day log of its own: the user's log folder is shared with every other
    // copy of the program that runs at the same time (other tests, other
    // checkouts, a clock set ahead), whose newest file would hide this one's lines.
    env: { ...process.env, XDG_STATE_HOME: stateDir, ...options.env, TORVANE_DATA_DIR: dataDir },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  started.add(child);
  const exited = new Promise<number | null>((r) => child.on('exit', (code) => r(code)));
  const address = await new Promise<string>((res, rej) => {
    createInterface({ input: child.stdout! }).once('line', res);
    child.once('exit', () => rej(new Error(`${program} ended before printing its address`)));
    child.once('error', rej);
  });
  const url = new URL(address);
  return {
    address,
    origin: url.origin,
    port: Number(url.port),
    token: url.searchParams.get('launch') ?? '',
    dataDir,
    async stop() {
      child.kill('SIGTERM');
      const code = await exited;
      started.delete(child);
      if (fresh) rmSync(dataDir, { recursive: true, force: true });
      rmSync(stateDir, { recursive: true, force: true });
      return code;
    },
  };
}

export interface SeededFolder {
  dataDir: string;
  /** The machine's table folder (its `hot_folder`). */
  table: string;
  remove(): void;
}

/**
 * The main road's plasma table with a LinuxCNC controller in place of its
 * Mach3 one: the same bed, units and stock sizes, and the post of the
 * built-in LinuxCNC plasma machine in inches, so that rs274 can judge what it
 * writes.
 */
function onLinuxCnc(machine: Record<string, unknown>): Record<string, unknown> {
  const library = resolve(uiSource, '../core/machine/machine_library/linuxcnc-qtplasmac.json');
  const builtIn = JSON.parse(readFileSync(library, 'utf8')) as { controller: string; post: Record<string, unknown> & { header: string[]; footer: string[] } };
  const inches = (lines: string[]) => lines.map((l) => l.replace(/\bG21\b/g, 'G20'));
  return {
    ...machine,
    controller: builtIn.controller,
    post: { ...builtIn.post, units: 'in', decimals: 4, header: inches(builtIn.post.header), footer: inches(builtIn.post.footer) },
  };
}

/**
 * A fresh data folder for the main road: the plasma machine and its preset of
 * e2e/data/main-road/ (with `linuxcnc`, on a LinuxCNC controller), a fresh
 * table folder as the machine's `hot_folder`, and one 48 x 96 in sheet of
 * 6 mm mild steel in stock.
 */
export function seedDataFolder(options: { linuxcnc?: boolean } = {}): SeededFolder {
  const dataDir = mkdtempSync(join(tmpdir(), 'torvane-road-'));
  const table = mkdtempSync(join(tmpdir(), 'torvane-table-'));
  cpSync(resolve(uiSource, 'e2e/data/main-road'), dataDir, { recursive: true });
  const machineFile = join(dataDir, 'machine.json');
  const machine = JSON.parse(readFileSync(machineFile, 'utf8')) as Record<string, unknown>;
  writeFileSync(machineFile, JSON.stringify({ ...(options.linuxcnc ? onLinuxCnc(machine) : machine), hot_folder: table }, null, 2) + '\n');
  const now = new Date().toISOString();
  const stock = {
    schema: 3,
    next_sheet: 2,
    next_remnant: 1,
    items: [
      {
        id: '3f2504e0-4f89-41d3-9a0c-0305e82c3301', label: 'S-1', kind: 'sheet', material: 'Mild steel', thickness_mm: 6.0,
        w_mm: 1219.2, l_mm: 2438.4, location: '', status: 'in_stock', parent: null, notes: '', created: now, updated: now, rev: 1, deleted: false,
      },
    ],
    history: [],
  };
  writeFileSync(join(dataDir, 'stock.json'), JSON.stringify(stock, null, 2) + '\n');
  return {
    dataDir,
    table,
    remove() {
      for (const dir of [dataDir, table]) rmSync(dir, { recursive: true, force: true });
    },
  };
}

const launchOptions = JSON.parse(readFileSync(resolve(uiSource, '../tools/browser/chromium.json'), 'utf8'));

export function launchBrowser(): Promise<Browser> {
  return chromium.launch(launchOptions);
}

export const hookScript = join(testPagesDir, 'hook.js');

/** A new page with the bridge hook, opened at the address (the launch address sets the cookie). */
export async function openPage(
  browser: Browser,
  address: string,
  options: { hook?: boolean; viewport?: { width: number; height: number }; colorScheme?: 'light' | 'dark' } = {},
): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({ viewport: options.viewport, colorScheme: options.colorScheme });
  if (options.hook ?? true) await context.addInitScript({ path: hookScript });
  const page = await context.newPage();
  await page.goto(address);
  return { context, page };
}

/**
 * A new page at one of the stand-in's pages other than /, with the cookie
 * its launch address sets: the launch address itself would load and start
 * the whole page at / on the way. `before` runs on the page before it opens.
 */
export async function openStandInPage(
  browser: Browser,
  server: StandIn,
  path: string,
  options: { viewport?: { width: number; height: number }; colorScheme?: 'light' | 'dark'; before?: (page: Page) => Promise<void> | void } = {},
): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({ viewport: options.viewport, colorScheme: options.colorScheme });
  await context.addCookies([server.launchCookie]);
  const page = await context.newPage();
  await options.before?.(page);
  await page.goto(`${server.origin}${path}`);
  return { context, page };
}

/** The setup wizard's machine step: the name, millimetres and a 48 x 96 in bed, typed as a user would. */
export async function fillMachineStep(page: Page, name: string): Promise<void> {
  await page.getByRole('heading', { name: 'Set Up the Machine' }).waitFor();
  await page.getByRole('textbox', { name: 'Machine name' }).fill(name);
  await page.getByRole('radio', { name: 'Millimeters' }).click();
  for (const [label, value] of [
    ['Bed X Travel', '1219.2'],
    ['Bed Y Travel', '2438.4'],
  ]) {
    await page.getByRole('textbox', { name: label, exact: true }).fill(value);
    await page.keyboard.press('Enter');
  }
}

/** Answers for the next native dialogs of a headless program, one each, in order. */
export async function queueDialogAnswers(page: Page, answers: unknown[]): Promise<void> {
  await page.evaluate((a) => window.torvaneBridge.queueDialogAnswers(a), answers);
}

/** A stand-in serving the test pages and a browser with one page open at /test-pages/<path>. */
export async function openTestPage(
  path: string,
  viewport: { width: number; height: number },
): Promise<{ server: StandIn; browser: Browser; page: Page; close(): Promise<void> }> {
  const server = await new StandIn().start();
  const browser = await launchBrowser();
  const { page } = await openStandInPage(browser, server, `/test-pages/${path}`, { viewport });
  return {
    server,
    browser,
    page,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}
