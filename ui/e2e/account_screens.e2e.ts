// The account and company screens clicked through in the page: two programs
// (app/torvane --headless on the start screen's data folder), a page of each
// in its own browser context whose every command goes to its program, and one
// hosted service on a throwaway PostgreSQL that the pages reach through the
// service's SQL adapter (e2e/pg_bridge.ts). The program's own page has no way
// to take a service client from outside, so the pages come from the test
// pages' build of the same page (e2e/pages/account_pg.html), served by a
// stand-in that hands each command on to the program.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import pg from 'pg';
import type { Browser, Page } from 'playwright-core';
import { PgClient } from '../account/pg_client';
import { pgBin, startPgServer, type PgServer } from '../account/service/tests/pg_server';
import { uiSource } from '../build_paths.ts';
import { appProgram, launchBrowser, openPage, openStandInPage, programBuilt, startProgram, type Running } from './harness.ts';
import { exposePgClient, type PgBridge } from './pg_bridge.ts';
import { StandIn } from './stand_in.ts';

const postgresThere = existsSync(`${pgBin}/initdb`);
const machineName = JSON.parse(readFileSync(join(uiSource, 'e2e/data/start-screen/machine.json'), 'utf8')).name as string;
/** Every command the page's bridge knows, so that each goes to the program. */
const commands = [...new Set([...readFileSync(join(uiSource, 'app/bridge.ts'), 'utf8').matchAll(/call<[^>]*>\('([a-z_]+)'/g)].map((m) => m[1]))];

let server: PgServer;
let pool: pg.Pool;
let browser: Browser;
const programs: Running[] = [];
const standIns: StandIn[] = [];
const bridges: PgBridge[] = [];

/** A command of the program itself, as the page sends it. */
async function invoke(program: Running, name: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const answer = await fetch(`${program.origin}/invoke/${name}`, {
    method: 'POST',
    headers: { 'X-Torvane-Token': program.token, Origin: program.origin, 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  expect(answer.status).toBe(200);
  return answer.json();
}

describe.skipIf(!programBuilt || !postgresThere)('the account screens in the program', () => {
  beforeAll(async () => {
    [server, browser] = await Promise.all([startPgServer(), launchBrowser()]);
    pool = new pg.Pool({ ...server.config, max: 10 });
    programs.push(...(await Promise.all([0, 1].map(() => startProgram({ program: appProgram, seed: 'start-screen' })))));
    for (const program of programs) standIns.push((await new StandIn().start()).forward(commands, program));
  });
  afterAll(async () => {
    await Promise.all(bridges.map((b) => b.close()));
    await browser?.close();
    await Promise.all(standIns.map((s) => s.close()));
    for (const p of programs) expect(await p.stop()).toBe(0);
    await pool?.end();
    server?.stop();
  });

  /** The start screen of the program's page, signed out, its service the SQL adapter. */
  async function startScreen(index: number): Promise<Page> {
    const client = new PgClient(pool, server.config);
    const { page } = await openStandInPage(browser, standIns[index], '/test-pages/account_pg.html', {
      viewport: { width: 1366, height: 768 },
      before: async (p) => void bridges.push(await exposePgClient(p, client)),
    });
    await page.getByRole('heading', { name: 'Recent Jobs' }).waitFor();
    return page;
  }

  /** Signs in from the start screen's account button. */
  async function signIn(page: Page, email: string, password: string) {
    await page.getByRole('button', { name: 'Sign In', exact: true }).click();
    await page.getByRole('heading', { name: 'Account', level: 1 }).waitFor();
    await page.getByRole('textbox', { name: 'Email' }).fill(email);
    await page.getByLabel('Password', { exact: true }).fill(password);
    await page.locator('form').getByRole('button', { name: 'Sign In' }).click();
    await page.getByRole('button', { name: 'Sign Out' }).waitFor();
  }

  it("the program's own page, built without a service, offers no account", async () => {
    const { context, page } = await openPage(browser, programs[0].address, { hook: false });
    await page.getByRole('heading', { name: 'Recent Jobs' }).waitFor();
    expect(await page.getByRole('button', { name: 'Sign In' }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Stock', exact: true }).count()).toBe(1);
    await context.close();
  });

  it('an admin creates a company and an invite, a second computer joins with it, and the admin shares the machine', async () => {
    const accounts = new PgClient(pool, server.config);
    await accounts.signUp('ada@example.com', 'a good password', 'Ada');
    await accounts.signUp('ben@example.com', 'another password', 'Ben');

    const admin = await startScreen(0);
    await signIn(admin, 'ada@example.com', 'a good password');
    await admin.getByRole('textbox', { name: 'Company Name' }).fill('Steelworks');
    await admin.getByRole('button', { name: 'Create Company' }).click();
    await admin.getByRole('heading', { name: 'Steelworks' }).waitFor();
    await admin.getByRole('combobox', { name: 'Role of Ada' }).waitFor();
    await admin.getByText(/^Synced just now\./).waitFor({ timeout: 30_000 });
    await admin.getByRole('button', { name: 'Create Invite Code' }).click();
    await admin.getByText('Works once, for 7 days.').waitFor();
    const shown = (await admin.locator('.account-invite .account-row .invite-code').textContent()) ?? '';
    expect(shown).toMatch(/^[A-Z0-9]{4} [A-Z0-9]{4}$/);

    const member = await startScreen(1);
    await signIn(member, 'ben@example.com', 'another password');
    // Typed as the admin's screen shows it, with its space.
    await member.getByRole('textbox', { name: 'Invite Code' }).fill(shown);
    await member.getByRole('button', { name: 'Join' }).click();
    await member.getByRole('heading', { name: 'Steelworks' }).waitFor();
    const people = member.getByRole('list', { name: 'Members' });
    await people.getByText('Ben (You)').waitFor();
    await expect(people.getByRole('listitem').allTextContents()).resolves.toEqual([
      expect.stringContaining('Ada'),
      expect.stringContaining('Ben (You)'),
    ]);
    // A member's screen offers no admin controls.
    for (const role of ['combobox', 'switch'] as const) expect(await member.getByRole(role).count()).toBe(0);
    for (const name of ['Remove', 'Create Invite Code', 'Withdraw'])
      expect(await member.getByRole('button', { name }).count()).toBe(0);
    expect(await member.getByText('Member', { exact: true }).count()).toBeGreaterThan(0);

    const share = admin.getByRole('switch', { name: `Share ${machineName} With the Company` });
    expect(await share.getAttribute('aria-checked')).toBe('false');
    await share.click();
    await expect.poll(() => share.getAttribute('aria-checked'), { timeout: 30_000 }).toBe('true');
    expect(await invoke(programs[0], 'sync_info')).toMatchObject({ sharing_machine: true });
    expect(await invoke(programs[1], 'sync_info')).toMatchObject({ sharing_machine: false });
    expect(await admin.locator('.toast--error').count()).toBe(0);
    expect(await member.locator('.toast--error').count()).toBe(0);
  });
});
