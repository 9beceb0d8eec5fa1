// Drives Debian's chromium against the program itself (build/app/torvane
// --headless), the way a new user's browser would: the page loads through the
// launch address, and calls made in the page with the launch cookie's token
// reach the command table. Then two copies side by side with their own data
// folders, and a second start on a data folder in use, which hands its files
// to the copy running there.
//   node app_check.mjs <torvane program>
import { spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const program = resolve(process.argv[2]);
const root = mkdtempSync(join(tmpdir(), 'torvane-app-'));

// Starts the program with the environment given; resolves its address (or
// null when it ended without one) and its end.
function start(args, env, cwd = root) {
  const child = spawn(program, args, { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, stderr })));
  const address = new Promise((resolve) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', () => resolve(null));
  });
  return { child, address, ended };
}

// A call as the page's bridge makes it: the token from the launch cookie.
async function invoke(page, name, args = {}) {
  return page.evaluate(async ({ name, args }) => {
    const cookie = document.cookie.split('; ').find((c) => c.startsWith(`torvane-${location.port}=`)) || '=';
    const r = await fetch(`/invoke/${name}`, {
      method: 'POST',
      headers: { 'X-Torvane-Token': cookie.split('=')[1], 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
    return { status: r.status, body: await r.text() };
  }, { name, args });
}

function logLines(stateHome) {
  const dir = join(stateHome, 'com.marrowfield.torvane', 'logs');
  let names = [];
  try { names = readdirSync(dir).sort(); } catch { return []; }
  return names.flatMap((n) => readFileSync(join(dir, n), 'utf8').split('\n').filter((l) => l));
}

// The log's lines once its writer thread has written everything queued:
// the same lines over 300 ms.
async function settledLogLines(stateHome) {
  let lines = logLines(stateHome);
  for (;;) {
    await new Promise((r) => setTimeout(r, 300));
    const again = logLines(stateHome);
    if (again.length === lines.length) return again;
    lines = again;
  }
}

// Names, sizes and change times of a folder's files.
function folderState(dir) {
  return readdirSync(dir).sort().map((n) => {
    const s = statSync(join(dir, n));
    return [n, s.size, s.mtimeMs];
  });
}

const launch = JSON.parse(readFileSync(new URL('./chromium.json', import.meta.url), 'utf8'));
const browser = await chromium.launch(launch);
const running = [];
let failed = false;
try {
  // A launcher stub that fails, so that open_website answers its error.
  const stubs = join(root, 'stubs');
  mkdirSync(stubs);
  writeFileSync(join(stubs, 'xdg-open'), '#!/bin/sh\nexit 1\n');
  chmodSync(join(stubs, 'xdg-open'), 0o755);

  // 1. A new user's start with an empty data folder.
  const data = join(root, 'data');
  mkdirSync(data);
  const state = join(root, 'state');
  const env = { ...process.env, TORVANE_DATA_DIR: data, XDG_STATE_HOME: state, PATH: `${stubs}:${process.env.PATH}` };
  const first = start(['--headless'], env);
  running.push(first);
  const address = await first.address;
  assert.match(address ?? '', /^http:\/\/127\.0\.0\.1:\d+\/\?launch=[0-9a-f]+$/);
  const page = await browser.newPage();
  await page.goto(address);

  const diagnostics = await invoke(page, 'diagnostics');
  assert.equal(diagnostics.status, 200);
  const text = JSON.parse(diagnostics.body);
  assert.ok(text.includes('Machine: not set up'), text);
  assert.ok(text.includes(`Data folder: ${data}`), text);
  assert.deepEqual(await invoke(page, 'take_opened'), { status: 200, body: '[]' });
  const bootstrap = await invoke(page, 'bootstrap');
  assert.equal(bootstrap.status, 200, bootstrap.body);
  const info = JSON.parse(bootstrap.body);
  assert.equal(info.machine, null);
  assert.equal(info.admin, true);
  assert.deepEqual(await invoke(page, 'Foo'), { status: 404, body: 'Command Foo not found' });
  const website = await invoke(page, 'open_website', { page: 'terms' });
  assert.equal(website.status, 400);
  const failure = JSON.parse(website.body);
  assert.equal(failure.kind, 'io');
  assert.match(failure.message,
    /^Torvane couldn't open your browser \(the browser launcher ended with exit code: 1\)\. Go to https:\/\/\S+\/terms\/ instead\.$/);

  // 2. Two copies side by side, each with its own data folder.
  const otherData = join(root, 'other-data');
  const second = start(['--headless'], { ...env, TORVANE_DATA_DIR: otherData });
  running.push(second);
  const secondAddress = await second.address;
  assert.ok(secondAddress, 'the second copy printed no address');
  assert.notEqual(new URL(secondAddress).port, new URL(address).port);

  // 3. A second start on the first one's data folder hands its drawing to the
  // running copy, prints that copy's address and ends, writing nothing
  // itself: no data file, and no log line but the first copy's word of the
  // hand-over.
  const filesBefore = folderState(data);
  // The two copies' log writers may still be writing their start lines, and
  // the first page's own start logs its connection whenever it gets to it
  // (a line the later start, which no page reaches, cannot write). The limit
  // only bounds a copy that never logs its start.
  for (let waited = 0; waited < 60000; waited += 50) {
    if (logLines(state).filter((l) => l.includes(' INFO torvane_app: Torvane started ')).length >= 2) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  const unconnected = (lines) => lines.filter((l) => !l.endsWith('UI connected'));
  const linesBefore = unconnected(await settledLogLines(state)).length;
  const onData = start(['--headless', 'a.dxf'], env);
  const onDataEnd = await onData.ended;
  assert.equal(onDataEnd.code, 0, onDataEnd.stderr);
  assert.equal(onDataEnd.stderr, '');
  assert.equal(await onData.address, address);
  assert.deepEqual(folderState(data), filesBefore);
  assert.deepEqual(unconnected(await settledLogLines(state)).slice(linesBefore).map((l) => l.replace(/^\S+\s+/, '')),
    ['INFO torvane_app: Opened with Torvane while it runs files=1']);

  first.child.kill('SIGTERM');
  second.child.kill('SIGTERM');
  assert.equal((await first.ended).code, 0);
  assert.equal((await second.ended).code, 0);
  assert.deepEqual(readdirSync(data).filter((n) => n !== 'page-storage.json' && n !== 'torvane.lock'), []);
  const lines = logLines(state);
  assert.match(lines.at(-1), / INFO torvane_app: Torvane closed$/);

  // 4. One copy per user: a later start hands its files over, prints the
  // headless copy's address and ends.
  const home = join(root, 'home');
  const xdg = {
    ...process.env, XDG_DATA_HOME: join(home, 'data'), XDG_STATE_HOME: join(home, 'state'),
    XDG_RUNTIME_DIR: join(home, 'run'),
  };
  delete xdg.TORVANE_DATA_DIR;
  mkdirSync(join(home, 'run'), { recursive: true, mode: 0o700 });
  const owner = start(['--headless'], xdg);
  running.push(owner);
  const ownerAddress = await owner.address;
  assert.ok(ownerAddress, 'the first copy printed no address');
  const ownerPage = await browser.newPage();
  await ownerPage.goto(ownerAddress);
  // The stream is open before the later start, so its event cannot be missed.
  await ownerPage.evaluate(() => new Promise((resolve) => {
    const events = new EventSource('/events');
    window.told = new Promise((told) => {
      events.addEventListener('open-files', () => { events.close(); told(true); });
      // Only bounds a hand-over that never comes: a later start on a busy
      // machine takes seconds.
      setTimeout(() => told(false), 60000);
    });
    events.addEventListener('open', resolve, { once: true });
  }));
  const before = logLines(join(home, 'state')).length;
  const elsewhere = join(root, 'elsewhere');
  mkdirSync(elsewhere);
  const later = start(['--headless', 'job.torvane', 'a.dxf'], xdg, elsewhere);
  const laterEnd = await later.ended;
  assert.equal(laterEnd.code, 0, laterEnd.stderr);
  assert.equal(await later.address, ownerAddress);
  assert.equal(await ownerPage.evaluate(() => window.told), true);
  const handed = await invoke(ownerPage, 'take_opened');
  assert.deepEqual(JSON.parse(handed.body), [join(elsewhere, 'job.torvane'), join(elsewhere, 'a.dxf')]);
  // The page's own start logs its connection whenever it gets to it; only the
  // hand-over's lines count here. The log's writer thread may write the line
  // after the page has had the event, so it is waited for.
  const handOverLines = () => logLines(join(home, 'state')).slice(before).map((l) => l.replace(/^\S+\s+/, ''))
    .filter((l) => !l.endsWith('UI connected'));
  for (let waited = 0; handOverLines().length === 0 && waited < 10000; waited += 50) {
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.deepEqual(handOverLines(), ['INFO torvane_app: Opened with Torvane while it runs files=2']);
  owner.child.kill('SIGTERM');
  assert.equal((await owner.ended).code, 0);
  console.log('app browser check: calls from the page, two copies, a second start on a folder in use, and the hand-over of a later start all hold');
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await browser.close();
  for (const r of running) r.child.kill('SIGKILL');
  rmSync(root, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
