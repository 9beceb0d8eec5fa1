// Drives Debian's chromium against the shell's headless program: the page
// loads through the launch address, a call and a progress channel work, an
// injected inline script is blocked by the content-security policy, and a
// page from another local port cannot call the program.
//   node shell_check.mjs <shell_headless program>
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const program = process.argv[2];
const data = mkdtempSync(join(tmpdir(), 'torvane-browser-'));
const shell = spawn(program, ['--headless'], {
  env: { ...process.env, TORVANE_DATA_DIR: data },
  stdio: ['ignore', 'pipe', 'inherit'],
});
const exited = new Promise((resolve) => shell.on('exit', (code, signal) => resolve({ code, signal })));
const address = await new Promise((resolve, reject) => {
  createInterface({ input: shell.stdout }).once('line', resolve);
  shell.once('exit', () => reject(new Error('the headless program ended before printing its address')));
});
const { port } = new URL(address);

// The other local page, on a port of its own.
const other = http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/html' });
  res.end('<!doctype html><title>other</title>');
});
await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
const otherUrl = `http://127.0.0.1:${other.address().port}/`;

// The launch options every browser test shares (the page's tests read them too).
const launch = JSON.parse(readFileSync(new URL('./chromium.json', import.meta.url), 'utf8'));
const browser = await chromium.launch(launch);
let failed = false;
try {
  const context = await browser.newContext();
  const page = await context.newPage();

  // 1. The launch address answers with the cookie and leads to the page.
  const response = await page.goto(address);
  assert.equal(page.url(), `http://127.0.0.1:${port}/`);
  assert.match(response.headers()['content-security-policy'], /^default-src 'self'; script-src 'self';/);
  // The limit only bounds a page that never gets ready; a busy machine takes seconds.
  await page.waitForSelector('#root[data-state="ready"]', { state: 'attached', timeout: 60000 });

  // 2. A call answers, a failure arrives in the error form, progress arrives in order before the answer.
  const echoed = await page.evaluate(() => window.torvaneTest.invoke('echo', { pending_id: 'p', accept: true }));
  assert.deepEqual(echoed, { pending_id: 'p', accept: true });
  const failure = await page.evaluate(() => window.torvaneTest.invoke('fail').catch((e) => e));
  assert.deepEqual(failure, { kind: 'busy', message: 'Arrange is already running.' });
  const progress = await page.evaluate(async () => {
    const t = window.torvaneTest;
    await t.opened;
    const steps = [];
    const id = t.channel((m) => steps.push(m.step));
    const answer = await t.invoke('progress', { count: 25, on_progress: id });
    return { steps, answer };
  });
  assert.deepEqual(progress.answer, { sent: 25 });
  assert.deepEqual(progress.steps, Array.from({ length: 25 }, (_, i) => i + 1));

  // 3. An inline script put into the page does not run; the policy reports it.
  const inline = await page.evaluate(() => new Promise((resolve) => {
    // Only bounds a policy that never reports.
    const timer = setTimeout(() => resolve({ ran: !!window.inlineRan, violated: null }), 30000);
    document.addEventListener('securitypolicyviolation', (e) => {
      clearTimeout(timer);
      resolve({ ran: !!window.inlineRan, violated: e.violatedDirective });
    }, { once: true });
    const s = document.createElement('script');
    s.textContent = 'window.inlineRan = true;';
    document.head.appendChild(s);
  }));
  assert.equal(inline.ran, false);
  assert.match(inline.violated, /^script-src/);

  // 4. A page from another local port cannot call the program, not even with
  // the token that the shared host's cookies let it read.
  const stranger = await context.newPage();
  await stranger.goto(otherUrl);
  const attempts = await stranger.evaluate(async (target) => {
    const token = (document.cookie.split('; ').find((c) => c.startsWith(`torvane-${target.port}=`)) || '=').split('=')[1];
    const tries = [
      () => fetch(`${target.origin}/invoke/echo`, { method: 'POST', body: '{}', credentials: 'include' }),
      () => fetch(`${target.origin}/invoke/echo`, { method: 'POST', body: '{}', credentials: 'include',
        headers: { 'X-Torvane-Token': token, 'Content-Type': 'application/json' } }),
      () => fetch(`${target.origin}/storage`, { credentials: 'include' }),
    ];
    const out = [];
    for (const t of tries) out.push(await t().then((r) => `answered ${r.status}`, (e) => e.name));
    return out;
  }, { origin: `http://127.0.0.1:${port}`, port });
  assert.deepEqual(attempts, ['TypeError', 'TypeError', 'TypeError']);
  const counted = await page.evaluate(() => window.torvaneTest.invoke('calls'));
  assert.deepEqual(counted, { echo: 1 });
  console.log('shell browser check: page, call, progress channel, policy and other-origin refusal all hold');
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await browser.close();
  other.close();
  shell.kill('SIGTERM');
  const end = await exited;
  rmSync(data, { recursive: true, force: true });
  if (end.code !== 0) {
    console.error(`the headless program ended with ${JSON.stringify(end)}`);
    failed = true;
  }
}
process.exit(failed ? 1 : 0);
