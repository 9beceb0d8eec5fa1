// Saving and reopening a job in the program itself: a job made through the
// job actions on the bridge hook (a drawing of two parts, arranged) is saved
// through the save flow with the native save dialog answered; then, as a
// user would, a fresh page lists it first among the recent jobs, and its row
// and "Open Job…" each open it in the workspace. The saved file read back
// holds the job's name, parts and placements.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import type { JobDoc } from '../app/forms';
import { appProgram, launchBrowser, openPage, programBuilt, queueDialogAnswers, startProgram, type Running } from './harness.ts';
import { uiSource } from '../build_paths.ts';

const drawing = resolve(uiSource, 'e2e/data/two_parts.dxf');
const jobName = 'Bracket Pair';
let browser: Browser;
let program: Running;
let jobs: string;

beforeAll(async () => {
  if (!programBuilt) return;
  jobs = mkdtempSync(join(tmpdir(), 'torvane-jobs-'));
  [browser, program] = await Promise.all([launchBrowser(), startProgram({ program: appProgram, seed: 'main-road' })]);
});
afterAll(async () => {
  await browser?.close();
  if (program) expect(await program.stop()).toBe(0);
  if (jobs) rmSync(jobs, { recursive: true, force: true });
});

async function freshPage(): Promise<Page> {
  const { page } = await openPage(browser, program.address);
  await page.evaluate(() => window.torvaneBridge.ready);
  return page;
}

/** Leaves the start screen for the workspace's slot, whatever fills it. */
async function reachesWorkspace(page: Page): Promise<void> {
  await page.locator('.screen').waitFor();
  expect(await page.locator('.start').count()).toBe(0);
}

type Layout = Pick<JobDoc, 'name' | 'part_ids' | 'instances'>;

function expectSameLayout(read: Layout, saved: Layout): void {
  expect(read.name).toBe(saved.name);
  expect(read.part_ids).toEqual(saved.part_ids);
  expect(read.instances.map((i) => [i.id, i.part_id])).toEqual(saved.instances.map((i) => [i.id, i.part_id]));
  read.instances.forEach((copy, n) => {
    const want = saved.instances[n].placed!;
    expect(copy.placed).toMatchObject({ rotation_deg: want.rotation_deg, mirrored: want.mirrored, sheet: want.sheet });
    expect(Math.abs(copy.placed!.x_mm - want.x_mm)).toBeLessThan(1e-9);
    expect(Math.abs(copy.placed!.y_mm - want.y_mm)).toBeLessThan(1e-9);
  });
}

describe.skipIf(!programBuilt)('job files in the program', () => {
  it('saves an arranged job, lists it first and opens it from its row and from "Open Job…"', async () => {
    const maker = await freshPage();
    const path = join(jobs, 'bracket-pair');
    await queueDialogAnswers(maker, [path]);
    const made = await maker.evaluate(
      async ({ drawing, jobName }) => {
        const b = window.torvaneBridge;
        const info = await b.commandApi.bootstrap();
        const job = b.stores.job.getState();
        job.newJob(info.presets.presets[0].preset, { w_mm: 1219.2, l_mm: 2438.4, label: null });
        // Two parts in one drawing: the program asks how to take it in; millimetres, as drawn.
        b.answerPageDialogs([{ accept: true, units: 'mm', all: false }]);
        await b.jobActions.importDrawings([drawing]);
        await b.jobActions.arrangeJob();
        b.stores.job.getState().rename(jobName);
        const saved = await b.jobFiles.saveJobFlow();
        const s = b.stores.job.getState();
        return {
          saved,
          path: s.path,
          dirty: s.dirty,
          doc: { name: s.doc.name, part_ids: s.doc.partIds, instances: s.doc.instances },
          stray: b.strayDialogs.splice(0),
          toasts: b.stores.toasts.getState().toasts.map((t) => `${t.title}: ${t.detail ?? ''}`),
        };
      },
      { drawing, jobName },
    );
    expect(made, made.toasts.join('\n')).toMatchObject({ saved: true, path: `${path}.torvane`, dirty: false, stray: [] });
    expect(made.doc.instances.filter((i) => i.placed)).toHaveLength(2);
    expect(made.toasts).toContain('Saved: bracket-pair.torvane');
    await maker.context().close();

    // A user's start: the job is the first recent row, and its row opens it.
    const byRow = await freshPage();
    const first = byRow.locator('.recent-row').first();
    await first.waitFor();
    expect(await first.locator('.recent-row__name').textContent()).toBe(jobName);
    await first.locator('.recent-row__open').click();
    await reachesWorkspace(byRow);
    await byRow.context().close();

    // "Open Job…" asks the native open dialog, answered with the saved path.
    const byDialog = await freshPage();
    await byDialog.getByRole('button', { name: 'Open Job…' }).waitFor();
    await queueDialogAnswers(byDialog, [`${path}.torvane`]);
    await byDialog.getByRole('button', { name: 'Open Job…' }).click();
    await reachesWorkspace(byDialog);

    const read = await byDialog.evaluate((p) => window.torvaneBridge.plain(window.torvaneBridge.commandApi.openJob(p)), `${path}.torvane`);
    expect(read.path).toBe(`${path}.torvane`);
    expect(read.parts.map((p) => p.id).sort()).toEqual([...made.doc.part_ids].sort());
    expectSameLayout(read.doc, made.doc);
    await byDialog.context().close();
  });
});
