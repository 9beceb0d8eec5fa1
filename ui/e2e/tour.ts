// The screen tour: each stop is one screen of the program, reached from a
// seeded data folder or a page of the stand-in. For each stop the tour runs
// axe (serious and critical findings fail) and saves screenshots at two
// window sizes, light and dark, into build/ui-artifacts/<stop>/.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import AxeBuilder from '@axe-core/playwright';
import type { Page } from 'playwright-core';
import { artifactsDir } from './harness.ts';
import { uiSource } from '../build_paths.ts';
import { Rejection, StandIn } from './stand_in.ts';
import { bootstrap, machine } from '../app/tests/boot_fixtures.ts';
import { emptyStock, shopItems, shopPiece, shopStock } from './stock_fixtures.ts';
import { rightClickCopy } from './sheet_points.ts';
import type { BootstrapInfo, GenerateResult, MachineProfile, OpenedJob, Process, ProcessPreset, ToolLibrary } from '../app/forms.ts';
import openedJob from '../../app/tests/data/forms/answers/opened_job.json' with { type: 'json' };
import generateResult from '../../app/tests/data/forms/answers/generate_result.json' with { type: 'json' };
import routerProfile from '../../app/tests/data/forms/answers/machine_profile_router.json' with { type: 'json' };
import { walkPreset } from './pages/walk_presets.ts';
import { scriptSample, scriptSampleAnswer } from './import_fixtures.ts';

export interface TourStop {
  name: string;
  /**
   * Colour-contrast findings are reported, not blocking: the style page shows
   * the token colours as they are fixed, some of which fall below 4.5:1, and
   * the controls gallery and the start screen draw their badges, muted texts
   * and primary buttons in those same colours.
   */
  contrastReported?: boolean;
  /** Opens the screen in the tour's page; answers how to leave it. */
  open(page: Page): Promise<{ leave(): Promise<void> }>;
}

export const sizes = [
  { width: 1366, height: 768 },
  { width: 1920, height: 1080 },
];
export const schemes = ['light', 'dark'] as const;

/**
 * A stop on the built page as the stand-in serves it, once the page has
 * mounted. Each stop has a stand-in of its own, so a new origin: nothing the
 * page stored or cached at one stop is there at the next. The page at / comes
 * through the launch address; a test page is opened straight away with the
 * cookie the launch address would have set.
 */
function standInStop(
  name: string,
  path = '/',
  contrastReported = false,
  prepare?: (page: Page) => Promise<void>,
  script?: (server: StandIn) => void,
): TourStop {
  return {
    name,
    contrastReported,
    async open(page) {
      const server = await new StandIn().start();
      script?.(server);
      if (path === '/') {
        await page.goto(server.launchAddress);
      } else {
        await page.context().addCookies([server.launchCookie]);
        await page.goto(`${server.origin}${path}`);
      }
      await page.waitForSelector('#root > *');
      await prepare?.(page);
      return {
        async leave() {
          // The page lets go of the stand-in's event stream before it closes.
          await page.goto('about:blank');
          await server.close();
        },
      };
    },
  };
}

/** The controls gallery with one input marked bad by a refused entry. */
async function refuseOneEntry(page: Page) {
  await page.getByRole('textbox', { name: 'Bad width', exact: true }).fill('abc');
  await page.keyboard.press('Enter');
}

const hoursAgo = (h: number) => new Date(Date.now() - h * 3600_000).toISOString();

/** Start-up answers of the start screen's stops. */
export const startAnswers = {
  failed: () => {
    throw new Rejection({ kind: 'io', message: "Can't read the data folder." });
  },
  empty: () => bootstrap(),
  busy: () =>
    bootstrap({
      recovery: [{ id: '5b1c0c46-2a4e-4c43-9d7e-0d8f6a1b2c3d', name: 'Brackets', modified: hoursAgo(2), path: '/tmp/autosave/a.json' }],
      recent: [
        { path: '/home/shop/jobs/gussets.torvane', name: 'Gussets', opened: hoursAgo(1), exists: true },
        { path: '/home/shop/old/base-plate.torvane', name: 'Base Plate', opened: hoursAgo(30), exists: false },
      ],
    }),
};

const startStop = (name: string, answer: () => unknown, ready: string) =>
  standInStop(name, '/', true, (page) => page.getByText(ready).first().waitFor(), (server) => {
    server.command('bootstrap', answer).command('list_stock', () => ({ schema: 3, next_sheet: 1, next_remnant: 1, items: [], history: [] }));
  });

/** The stock screen opened from the start screen, on scripted stock answers. */
async function openStockScreen(page: Page) {
  await page.getByRole('button', { name: 'Stock', exact: true }).click();
  await page.getByRole('radiogroup', { name: 'Stock view' }).waitFor();
}

/** A piece dialog with the piece's map drawn. */
async function openPiece(page: Page) {
  await openStockScreen(page);
  await page.getByText(shopItems[0].label, { exact: true }).click();
  await page.getByRole('img', { name: `${shopItems[0].label} and the parts cut from it` }).waitFor();
}

const stockStop = (name: string, stock: () => unknown, prepare: (page: Page) => Promise<void>) =>
  standInStop(name, '/', true, prepare, (server) => {
    server
      .command('bootstrap', () => bootstrap())
      .command('list_stock', stock)
      .command('stock_piece', (args) => shopPiece(String(args.id)));
  });

/** The stock screen's stops: the lists, each dialog, and an area being drawn on a piece. */
export const stockStops: TourStop[] = [
  stockStop('stock-empty', emptyStock, async (page) => {
    await openStockScreen(page);
    await page.getByText('No Stock Yet').waitFor();
  }),
  stockStop('stock-list', shopStock, async (page) => {
    await openStockScreen(page);
    await page.getByRole('switch').click();
    await page.getByText('used or scrapped').waitFor();
  }),
  stockStop('stock-history', shopStock, async (page) => {
    await openStockScreen(page);
    await page.getByRole('radio', { name: 'Cut History' }).click();
    await page.getByText('Base Plates').waitFor();
  }),
  stockStop('stock-add', emptyStock, async (page) => {
    await openStockScreen(page);
    await page.getByRole('button', { name: 'Add Sheets' }).first().click();
    await page.getByRole('dialog').waitFor();
  }),
  stockStop('stock-edit', shopStock, async (page) => {
    await openStockScreen(page);
    await page.getByRole('button', { name: 'Edit R-0001' }).click();
    await page.getByRole('dialog').waitFor();
  }),
  stockStop('stock-piece', shopStock, openPiece),
  stockStop('stock-piece-drawing', shopStock, async (page) => {
    await openPiece(page);
    await page.getByRole('button', { name: 'Mark Unavailable' }).click();
    const map = await page.locator('.piece-map__svg').boundingBox();
    if (!map) throw new Error('The piece map is not drawn.');
    // The press is held: the rubber band shows while the shots are taken.
    await page.mouse.move(map.x + map.width * 0.45, map.y + map.height * 0.3);
    await page.mouse.down();
    await page.mouse.move(map.x + map.width * 0.6, map.y + map.height * 0.55, { steps: 4 });
  }),
];

/** The recorded job: one part, one copy placed and locked, one in the tray. */
const recordedJob = openedJob as unknown as OpenedJob;

/** The answers the workspace asks of the stand-in, with the recorded job as the recent one. */
function scriptWorkspace(server: StandIn) {
  const entry = { path: recordedJob.path!, name: recordedJob.doc.name, opened: new Date().toISOString(), exists: true };
  server
    .command('bootstrap', () => bootstrap({ recent: [entry] }))
    .command('list_stock', emptyStock)
    .command('recent_jobs', () => [entry])
    .command('take_opened', () => [])
    .command('open_job', () => recordedJob)
    .command('check_layout', () => [])
    .command('report_ui_error', () => null);
}

const sheetReady = (page: Page) => page.locator('.canvas-host[data-ready="true"]').waitFor();

/** The recorded job opened from its recent row, the sheet view drawn. */
async function openRecordedJob(page: Page) {
  await page.locator('.recent-row__open').first().click();
  await sheetReady(page);
}

/** A stop on the workspace; `prepare` also gets the stand-in, for the shell's events. */
function workspaceStop(name: string, prepare: (page: Page, server: StandIn) => Promise<void>): TourStop {
  let server: StandIn | null = null;
  return standInStop(name, '/', true, (page) => prepare(page, server!), (s) => {
    server = s;
    scriptWorkspace(s);
  });
}

/** The workspace's stops: an empty job, a job with parts, the part menu, the brand menu, files dragged over. */
export const workspaceStops: TourStop[] = [
  workspaceStop('workspace-empty', async (page) => {
    await page.getByRole('button', { name: 'New Job' }).click();
    await sheetReady(page);
  }),
  workspaceStop('workspace-job', openRecordedJob),
  workspaceStop('workspace-part-menu', async (page) => {
    await openRecordedJob(page);
    const placed = recordedJob.doc.instances.find((i) => i.placed)!;
    const part = recordedJob.parts.find((p) => p.id === placed.part_id)!;
    await rightClickCopy(page, part, placed.placed!, recordedJob.doc.sheet!);
  }),
  workspaceStop('workspace-brand-menu', async (page) => {
    await openRecordedJob(page);
    await page.getByRole('button', { name: 'Torvane menu' }).click();
    await page.getByRole('menu').waitFor();
  }),
  workspaceStop('workspace-drop', async (page, server) => {
    await openRecordedJob(page);
    server.emit('drag-enter', null);
    await page.getByText('Drop DXF, SVG or PLT files to add them').waitFor();
  }),
  // Four drawings that would not import: the newest two problems stacked, the others counted above them.
  workspaceStop('workspace-toasts', async (page, server) => {
    await openRecordedJob(page);
    const files = ['gusset', 'flange', 'lever', 'washer'].map((name) => `${name}.dxf`);
    server.command('import_files', () =>
      files.map((file_name) => ({ kind: 'failed', file_name, message: `${file_name} has no closed shapes to cut. Check the export settings in CAD.` })),
    );
    server.emit('drag-drop', { paths: files.map((f) => `/home/shop/drawings/${f}`) });
    await page.locator('.toasts__more').waitFor();
  }),
];

/** The workspace with the company sync scripted into each state of the status bar's badge. */
export const statusBarStops: TourStop[] = ['syncing', 'error', 'pending', 'synced'].map((state) =>
  standInStop(`workspace-sync-${state}`, `/test-pages/status_bar.html?sync=${state}`, true, openRecordedJob, (server) => {
    scriptWorkspace(server);
    // Without the recorded job's machine warning, whose toast would cover the bar.
    server.command('open_job', () => ({ ...recordedJob, warnings: [] }));
  }),
);

/**
 * The printed setup sheet, shown in print media: asked from the brand menu,
 * the shell's print held open (its answer given, its end never sent). The
 * pages are kept as a PDF beside the screenshots.
 */
function printStop(): TourStop {
  const inner = standInStop('workspace-print', '/', true, async (page) => {
    await openRecordedJob(page);
    await page.route('**/shell/window/print', (route) => route.fulfill({ status: 200, body: '' }));
    await page.getByRole('button', { name: 'Torvane menu' }).click();
    await page.getByRole('menuitem', { name: 'Print Setup Sheet…' }).click();
    await page.locator('.setup-sheet').first().waitFor({ state: 'attached' });
    await page.emulateMedia({ media: 'print' });
    const dir = join(artifactsDir, 'workspace-print');
    mkdirSync(dir, { recursive: true });
    await page.pdf({ path: join(dir, 'setup-sheet.pdf'), format: 'A4', landscape: true });
  }, (server) => {
    scriptWorkspace(server);
    server.command('open_job', () => ({ ...recordedJob, warnings: [] }));
  });
  return {
    ...inner,
    async open(page) {
      const { leave } = await inner.open(page);
      return {
        async leave() {
          await page.emulateMedia({ media: null });
          await page.unroute('**/shell/window/print');
          await leave();
        },
      };
    },
  };
}

/** The recorded import of one part, and a second part of the same drawing, for a list of two. */
function importedParts() {
  const [plate] = (recordedAnswer('import_outcome_imported.json') as { parts: { id: string; name: string }[] }).parts;
  return [plate, { ...plate, id: '7c9e6679-7425-40de-944b-e07fc1f90ae7', name: 'Plate-2' }];
}

/**
 * A new job prepared in the side panels: a drawing dropped on the window, the
 * machine's stock size and the one preset picked. The arrange sends one
 * progress record and holds its answer, so a running arrange stays on screen.
 */
function prepareStop(name: string, then: (page: Page) => Promise<void>): TourStop {
  let server: StandIn | null = null;
  return standInStop(
    name,
    '/',
    true,
    async (page) => {
      await page.getByRole('button', { name: 'New Job' }).click();
      await sheetReady(page);
      server!.emit('drag-drop', { paths: ['/home/shop/drawings/plate.dxf'] });
      await page.locator('.part-row').nth(1).waitFor();
      const sidebar = page.getByRole('complementary', { name: 'Job setup' });
      await sidebar.getByRole('combobox', { name: 'Sheet size' }).click();
      await page.getByRole('option', { name: /^4 x 8/ }).click();
      await sidebar.getByRole('combobox', { name: 'Process' }).click();
      await page.getByRole('option', { name: new RegExp(`^${recordedJob.doc.preset!.name}`) }).click();
      await page.getByRole('option').first().waitFor({ state: 'detached' });
      // The toasts of the import would cover the panels' corner in every shot; one may go by itself meanwhile.
      const dismiss = page.getByRole('button', { name: 'Dismiss' });
      for (let tries = 0; tries < 10 && (await dismiss.count()) > 0; tries++) await dismiss.first().click({ timeout: 2000 }).catch(() => {});
      await dismiss.first().waitFor({ state: 'detached' });
      await then(page);
    },
    (s) => {
      server = s;
      scriptWorkspace(s);
      const preset = { ...recordedJob.doc.preset!, machine_id: 'shop-plasma' };
      // One stock size named after its own measurements, which its menu entry then says once.
      const sizes = [...machine().stock_sizes, { name: '60 x 120 in', w_mm: 1524, l_mm: 3048 }];
      s.command('bootstrap', () => bootstrap({ machine: machine('shop-plasma', { stock_sizes: sizes }), presets: { presets: [{ preset }], problems: [] } }))
        .command('import_files', () => [{ kind: 'imported', file_name: 'plate.dxf', parts: importedParts(), notices: [] }])
        .command('arrange', (args, ctx) => {
          ctx.send(Number(args.on_progress), { placed: 1, total: 2, utilization: 0.0021, elapsed_s: 2 });
          return new Promise(() => {});
        });
    },
  );
}

/** The prepare panels: the sheet picker's menu, the custom size, the arrange settings and an arrange under way. */
export const prepareStops: TourStop[] = [
  prepareStop('prepare-sheet-picker', async (page) => {
    await page.getByRole('combobox', { name: 'Sheet size' }).click();
    await page.getByRole('listbox').waitFor();
  }),
  prepareStop('prepare-custom-size', async (page) => {
    await page.getByRole('combobox', { name: 'Sheet size' }).click();
    await page.getByRole('option', { name: 'Custom Size…' }).click();
    await page.getByRole('dialog', { name: 'Custom sheet size' }).waitFor();
  }),
  prepareStop('prepare-arrange-settings', async (page) => {
    await page.getByRole('button', { name: 'Arrange Settings' }).click();
    await page.getByRole('dialog', { name: 'Arrange Settings' }).waitFor();
  }),
  prepareStop('prepare-arranging', async (page) => {
    await page.getByRole('complementary', { name: 'Job setup' }).getByRole('button', { name: 'Arrange', exact: true }).click();
    await page.getByText('Placed 1 of 2, 0.2% used').waitFor();
  }),
];

const recordedResult = generateResult as unknown as GenerateResult;

/** The recorded result with every program 100 times as long, so the playback runs on through the shots. */
const slowResult = (): GenerateResult => ({
  ...recordedResult,
  sheets: recordedResult.sheets.map((s) => ({
    ...s,
    op_seconds: s.op_seconds.map((t) => t * 100),
    toolpath: { ...s.toolpath, stats: { ...s.toolpath.stats, est_time_s: s.toolpath.stats.est_time_s * 100 } },
  })),
});

/** The recorded job cut on the recorded router, from birch plywood. */
const routerJob = (): OpenedJob => {
  const mill: ProcessPreset = {
    ...recordedJob.doc.preset!,
    id: 'birch-12',
    machine_id: routerProfile.id,
    name: 'Birch 12 mm',
    process: 'Mill',
    material: 'Birch plywood',
    thickness_mm: 12,
    amps: undefined,
    kerf_mm: undefined,
    mill: {
      tool_diameter_mm: 6.35,
      spindle_rpm: 18000,
      plunge_mm_min: 500,
      step_down_mm: 3,
      tabs: { width_mm: 6, height_mm: 2, spacing_mm: 150, on_holes: false },
    },
  };
  return { ...recordedJob, doc: { ...recordedJob.doc, preset: mill, thickness_mm: 12.4 }, warnings: [] };
};

/** A Preview stop: the recorded job opened, generated on the stand-in, shown on Preview. */
function previewStop(
  name: string,
  prepare: (page: Page) => Promise<void>,
  script: { result?: () => GenerateResult; machine?: MachineProfile; job?: () => OpenedJob } = {},
): TourStop {
  return standInStop(
    name,
    '/',
    true,
    async (page) => {
      await openRecordedJob(page);
      await page.getByRole('button', { name: 'Generate' }).click();
      await page.getByRole('region', { name: 'Toolpath' }).or(page.getByRole('region', { name: /^Sheet 1 of / })).waitFor();
      await prepare(page);
    },
    (server) => {
      scriptWorkspace(server);
      server.command('generate', script.result ?? (() => recordedResult));
      // Without the recorded job's machine warning, whose toast would cover the panel.
      server.command('open_job', script.job ?? (() => ({ ...recordedJob, warnings: [] })));
      const machine = script.machine;
      if (machine) {
        server.command('bootstrap', () =>
          bootstrap({
            machine,
            machines: [{ id: machine.id, name: machine.name, controller: machine.controller ?? '', process: machine.process ?? 'Plasma' }],
            recent: [{ path: recordedJob.path!, name: recordedJob.doc.name, opened: new Date().toISOString(), exists: true }],
          }),
        );
      }
    },
  );
}

/** Preview with a generated job; the playback running; the machine setup card of a router. */
export const previewStops: TourStop[] = [
  previewStop('workspace-preview', async (page) => {
    await page.getByRole('region', { name: 'Job Cost' }).waitFor();
  }),
  previewStop(
    'workspace-playback',
    async (page) => {
      await page.getByRole('combobox', { name: 'Playback speed' }).click();
      await page.getByRole('option', { name: '1×' }).click();
      await page.getByRole('button', { name: 'Play', exact: true }).click();
      await page.locator('.scrubber__readout').getByText(/^0:0[1-9] \//).waitFor();
    },
    { result: slowResult },
  ),
  previewStop(
    'workspace-router-setup',
    async (page) => {
      const caution = page.getByRole('region', { name: 'Machine Setup' }).getByText(/^Beta: air cut this file first/);
      await caution.scrollIntoViewIfNeeded();
      await caution.waitFor();
    },
    { machine: routerProfile as unknown as MachineProfile, job: routerJob },
  ),
];

/** The cost rates the costs page opens on: a priced material, one only a preset uses, and the native side's warning. */
const tourCosts = () => ({
  rates: {
    schema: 1,
    currency: 'USD',
    machine_per_hour: 95,
    setup_fee: 20,
    markup_percent: 15,
    materials: [
      { material: 'Aluminium', price_per_kg: 0, density_g_cm3: 2.7 },
      { material: 'Mild Steel', price_per_kg: 1.35, density_g_cm3: 7.85 },
      { material: 'Stainless', price_per_kg: 4.2, density_g_cm3: 8 },
    ],
  },
  problem: null,
});

/** The settings screen opened from the start screen, on a scripted start-up answer. */
/** The settings screen opened from the start screen, on a scripted start-up answer. */
const settingsStop = (name: string, prepare: (page: Page) => Promise<void>, hasPin = false) =>
  standInStop(
    name,
    '/',
    true,
    async (page) => {
      await page.getByRole('button', { name: 'Settings', exact: true }).click();
      await page.getByRole('navigation', { name: 'Settings sections' }).waitFor();
      await prepare(page);
    },
    (server) => {
      server
        .command('bootstrap', () => bootstrap({ has_pin: hasPin, admin: true }))
        .command('list_stock', emptyStock)
        .command('get_costs', tourCosts);
    },
  );

/** Each settings tab (a placeholder until its page lands), the search results and the locked notice. */
export const settingsStops: TourStop[] = [
  ...['Machine', 'Costs', 'General', 'Security'].map((tab) =>
    settingsStop(`settings-${tab.toLowerCase()}`, async (page) => {
      await page.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: tab, exact: true }).click();
      await page.locator('.settings__main').getByRole('heading', { name: tab, exact: true }).first().waitFor();
    }),
  ),
  // The security page with a PIN set: the change form and Lock Now.
  settingsStop(
    'settings-security-pin',
    async (page) => {
      await page.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: 'Security', exact: true }).click();
      await page.getByLabel('Current PIN').waitFor();
    },
    true,
  ),
  settingsStop('settings-search', async (page) => {
    await page.getByRole('textbox', { name: 'Search settings' }).fill('height');
    await page.locator('.settings__found').first().waitFor();
  }),
  standInStop('settings-locked', '/test-pages/settings.html?locked=1', true, (page) =>
    page.getByText('Admin mode is locked. Unlock it to change settings.').waitFor(),
  ),
  // The post settings form alone, until the machine page places it.
  ...['Plasma', 'Mill'].map((process) =>
    standInStop(`post-form-${process.toLowerCase()}`, `/test-pages/settings.html?form=${process}`, true, (page) =>
      page.getByRole('heading', { name: 'Post Processor' }).waitFor(),
    ),
  ),
];

/** The built-in profiles the machine page offers, as the start-up answer lists them. */
const machineTemplates = (): MachineProfile[] => [
  machine('mach3-plasma', { name: 'Mach3 Plasma', about: 'A plasma table run by Mach3 with a height control.' }),
  machine('grbl-router', { name: 'GRBL Router', process: 'Mill', controller: 'GRBL' }),
];

/** The machine page opened from the start screen on a start-up answer of its own; Advanced as asked. */
const machineStop = (name: string, answer: () => Partial<BootstrapInfo>, prepare: (page: Page) => Promise<void>, advanced = false) =>
  standInStop(
    name,
    '/',
    true,
    async (page) => {
      await page.getByRole('button', { name: 'Settings', exact: true }).click();
      await page.getByRole('combobox', { name: 'Add a machine' }).waitFor();
      if (advanced) {
        await page.getByRole('switch', { name: 'Advanced' }).click();
        await page.getByRole('heading', { name: 'Post Processor' }).waitFor();
      }
      await prepare(page);
    },
    (server) => {
      server.command('bootstrap', () => bootstrap({ templates: machineTemplates(), ...answer() })).command('list_stock', emptyStock);
    },
  );

const routerMachine = () => recordedAnswer('machine_profile_router.json') as MachineProfile;
const inch = 25.4;

/** The machine page of a plasma table and of a router, a machine being added, and a stock size bigger than the bed. */
export const machineStops: TourStop[] = [
  machineStop('machine-plasma', () => ({}), (page) => page.getByRole('heading', { name: 'Shop Plasma', level: 1 }).waitFor()),
  machineStop(
    'machine-router',
    () => ({
      machine: routerMachine(),
      machines: [
        { id: 'router-b', name: 'Router B', controller: 'LinuxCNC', process: 'Mill' },
        { id: 'shop-plasma', name: 'Shop Plasma', controller: 'Mach3', process: 'Plasma' },
      ],
    }),
    (page) => page.getByRole('heading', { name: 'Router B', level: 1 }).waitFor(),
    true,
  ),
  machineStop('machine-adding', () => ({}), async (page) => {
    await page.getByRole('combobox', { name: 'Add a machine' }).click();
    await page.getByRole('option', { name: /^GRBL Router/ }).click();
    await page.getByRole('button', { name: 'Cancel', exact: true }).waitFor();
  }),
  machineStop(
    'machine-oversize',
    () => ({
      machine: machine('shop-plasma', {
        bed_mm: { x: 48 * inch, y: 96 * inch },
        stock_sizes: [
          { name: '4 x 8', w_mm: 48 * inch, l_mm: 96 * inch },
          { name: '60 x 120 in', w_mm: 60 * inch, l_mm: 120 * inch },
        ],
      }),
    }),
    async (page) => {
      const warning = page.getByText('60 x 120 in is bigger than the bed. Change it to a size that fits, or remove it.');
      await warning.waitFor();
      await warning.scrollIntoViewIfNeeded();
    },
  ),
];

/** The presets tab opened from the start screen, on a start-up answer with the machine and its presets. */
const presetsStop = (name: string, m: MachineProfile, process: Process | null, ready: (page: Page) => Promise<void>) =>
  standInStop(
    name,
    '/',
    true,
    async (page) => {
      await page.getByRole('button', { name: 'Settings', exact: true }).click();
      await page.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: 'Presets', exact: true }).click();
      await ready(page);
    },
    (server) => {
      const presets = process ? [{ preset: walkPreset(m.id, process) }] : [];
      server
        .command('bootstrap', () => bootstrap({ machine: m, machines: [{ id: m.id, name: m.name, controller: m.controller ?? '', process: m.process ?? 'Plasma' }], presets: { presets, problems: [] } }))
        .command('list_stock', emptyStock);
    },
  );

const editorShown = (page: Page) => page.locator('.preset-editor').waitFor();
const processMachine = (process: Process) => machine(`shop-${process.toLowerCase()}`, { process, name: `Shop ${process}` });
const bevelMachine = () => machine('shop-bevel', { name: 'Bevel Table', post: { ...processMachine('Plasma').post, heights: 'Program', bevel: { max_tilt_deg: 45, tilt_speed_deg_s: 30 } } });

/** The presets page empty and with a preset, the editor of each process, and the bevel table with Advanced on. */
export const presetsStops: TourStop[] = [
  presetsStop('presets-empty', machine(), null, (page) => page.getByText('No presets yet.').waitFor()),
  ...(['Plasma', 'Laser', 'Mill', 'Waterjet'] as const).map((process) =>
    presetsStop(`preset-editor-${process.toLowerCase()}`, processMachine(process), process, editorShown),
  ),
  presetsStop('preset-editor-bevel', bevelMachine(), 'Plasma', async (page) => {
    await editorShown(page);
    await page.getByRole('switch', { name: 'Advanced' }).click();
    await page.getByRole('heading', { name: 'Bevel', exact: true }).scrollIntoViewIfNeeded();
  }),
];

/** The dialogs drawn by the dialog host itself, each a stop over the start screen. */
export const smallDialogs = ['confirm', 'save-changes', 'pin', 'import-choice', 'written', 'update', 'send-again', 'issues'] as const;
/** The import dialogs, with the native side's recorded answers, over the start screen too. */
export const importDialogs = ['tool-import', 'post-import'] as const;

const recordedAnswer = (name: string) =>
  JSON.parse(readFileSync(resolve(uiSource, '../app/tests/data/forms/answers', name), 'utf8')) as unknown;
const promptText = () => readFileSync(resolve(uiSource, '../setup/tests/data/prompt_worked_example.md'), 'utf8');

/** The AI setup dialog at one of its steps, the reply read as one of the native side's recorded answers. */
const aiSetupStop = (step: string, answer: string | null, ready: string) =>
  standInStop(
    `dialog-ai-setup-${step}`,
    '/test-pages/dialogs.html?dialog=ai-setup',
    true,
    async (page) => {
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('button', { name: 'Copy Prompt' }).and(page.locator(':enabled')).waitFor();
      if (answer) {
        await dialog.getByRole('button', { name: 'I Have a Reply' }).click();
        await dialog.getByRole('textbox', { name: "The assistant's reply" }).fill('Here is your file: ```json {"torvane_setup": 1} ```');
        await dialog.getByRole('button', { name: 'Check Reply' }).click();
      }
      await dialog.locator(ready).first().waitFor();
    },
    (server) => {
      scriptSample(server);
      server.command('ai_prompt', promptText);
      if (answer) server.command('ai_read', () => recordedAnswer(answer));
    },
  );

export const aiSetupStops: TourStop[] = [
  aiSetupStop('prompt', null, '.ai-text'),
  aiSetupStop('reply', 'settings_ai_answer_other_machine.json', '.ai-other'),
  aiSetupStop('review', 'settings_ai_answer.json', '.code-box'),
];

/** The part editor over the start screen: a hole picked among marks and a pocket, and the bevel view with a Y Top side picked. */
export const partEditorStops: TourStop[] = [
  standInStop('dialog-part-editor', '/test-pages/dialogs.html?dialog=part-editor', true, async (page) => {
    await page.getByRole('dialog').getByRole('button', { name: /^Hole 1/ }).click();
  }),
  standInStop('dialog-part-editor-bevels', '/test-pages/dialogs.html?dialog=part-editor-bevels', true, async (page) => {
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('radio', { name: 'Bevels' }).click();
    await dialog.getByRole('button', { name: /^Side 3/ }).click();
    await dialog.getByRole('textbox', { name: 'Land' }).waitFor();
  }),
];
/** The calibration dialogs with two readings typed: the recorded answer shown, and a refused reading in the error callout. */
const calibrationStop = (kind: 'kerf' | 'bevel', answer: string | null, readings: [string, string][]) =>
  standInStop(
    `dialog-${kind}-calibration-${answer ? 'answer' : 'failure'}`,
    `/test-pages/dialogs.html?dialog=${kind}-calibration`,
    true,
    async (page) => {
      const dialog = page.getByRole('dialog');
      for (const [name, text] of readings) {
        const input = dialog.getByRole('textbox', { name, exact: true });
        await input.fill(text);
        await input.press('Enter');
      }
      await dialog.locator(answer ? '.kerf-result' : '.callout--error').scrollIntoViewIfNeeded();
    },
    (server) => {
      server.command(`${kind}_from_coupon`, () => {
        if (!answer) throw new Rejection({ kind: 'InvalidInput', message: 'Enter at least one measurement.' });
        return recordedAnswer(answer);
      });
    },
  );

export const calibrationStops: TourStop[] = [
  calibrationStop('kerf', 'settings_cut_width.json', [['Square Width (X)', '3.92'], ['Hole', '0.94']]),
  calibrationStop('kerf', null, [['Hole', '0.94']]),
  calibrationStop('bevel', 'settings_bevel_coupon_row.json', [['V side angle', '31.5'], ['Land on the Y Top side', '0.08']]),
  calibrationStop('bevel', null, [['V side angle', '31.5']]),
];

/** The recorded remnant, the one piece of the recorded stock that suits the stock dialogs' job. */
const recordedRemnant = () => (recordedAnswer('inventory.json') as { items: { id: string; label: string; w_mm: number; l_mm: number }[] }).items[1];

/** The stock dialogs over a job with the recorded stock: Mark as Cut on a sheet recorded as cut, and the stock picker before and after a search. */
export const stockDialogStops: TourStop[] = [
  standInStop('dialog-mark-cut', '/test-pages/dialogs.html?dialog=mark-cut', true, (page) => page.getByRole('dialog', { name: 'Change Cut' }).waitFor()),
  standInStop('dialog-stock-picker', '/test-pages/dialogs.html?dialog=stock-picker', true, (page) =>
    page.getByRole('dialog', { name: 'Cut From Stock' }).getByRole('button', { name: 'Find Stock' }).waitFor(),
  ),
  standInStop(
    'dialog-stock-picker-found',
    '/test-pages/dialogs.html?dialog=stock-picker',
    true,
    async (page) => {
      const dialog = page.getByRole('dialog', { name: 'Cut From Stock' });
      await dialog.getByRole('button', { name: 'Find Stock' }).click();
      await dialog.getByRole('button', { name: `Use ${recordedRemnant().label} and Arrange` }).waitFor();
    },
    (server) => {
      const piece = recordedRemnant();
      server.command('find_stock', () => ({
        found: {
          stock: piece.id,
          sheet: { w_mm: piece.w_mm, l_mm: piece.l_mm, label: piece.label },
          placements: [0, 1, 2, 3].map((k) => [`copy-${k}`, { x_mm: 200 + 300 * k, y_mm: 300, rotation_deg: 0, mirrored: false, sheet: 0 }]),
          utilization: 0.2375,
        },
        checked: [{ stock: piece.id, verdict: 'fits' }],
        copies: 4,
        stopped_early: false,
      }));
    },
  ),
];

/** A computer without a machine: a plasma built-in profile whose file moves Z, a router, and a preset for the machine once saved. */
function scriptSetup(server: StandIn) {
  const plasma = recordedAnswer('machine_profile_plasma.json') as MachineProfile;
  const template = { ...plasma, post: { ...plasma.post, heights: 'Program' as const } };
  const library = recordedAnswer('settings_tool_library.json') as ToolLibrary;
  const saved = { preset: { ...library.rows[0].preset!, machine_id: 'shop-plasma' } };
  server
    .command('bootstrap', () =>
      bootstrap({ machine: null, machines: [], templates: [template, recordedAnswer('machine_profile_router.json') as MachineProfile], presets: { presets: [saved], problems: [] } }),
    )
    .command('list_stock', emptyStock)
    .command('save_machine', (args) => ({ ...(args.machine as MachineProfile), id: 'shop-plasma' }));
  scriptSampleAnswer(server);
}

/** Clicks through the wizard to the step with this heading. */
async function toSetupStep(page: Page, heading: string) {
  const steps: [string, () => Promise<void>][] = [
    ['What Does This Machine Cut?', () => page.getByRole('radio', { name: /Plasma Table/ }).click()],
    ['Choose Your Controller', () => page.getByRole('radiogroup', { name: 'Controller' }).getByRole('radio').first().click()],
    ['Set Up the Machine', () => page.getByRole('textbox', { name: 'Machine name' }).fill('Shop Plasma')],
    ['Bring Your Tools', async () => {}],
    ['Check the Post', () => page.locator('.code-box').waitFor()],
    ['Protect Settings', async () => {}],
  ];
  for (const [title, fill] of steps) {
    await page.getByRole('heading', { name: title }).waitFor();
    await fill();
    if (title === heading) return;
    await page.getByRole('button', { name: 'Continue', exact: true }).click();
  }
}

export const setupStops: TourStop[] = [
  ['type', 'What Does This Machine Cut?'],
  ['controller', 'Choose Your Controller'],
  ['machine', 'Set Up the Machine'],
  ['tools', 'Bring Your Tools'],
  ['post', 'Check the Post'],
  ['pin', 'Protect Settings'],
].map(([step, heading]) => standInStop(`setup-${step}`, '/', true, (page) => toSetupStep(page, heading), scriptSetup));

/** The licences dialog over the start screen, its text loaded. */
export const licensesStop = standInStop('dialog-licenses', '/test-pages/dialogs.html?dialog=licenses', true, (page) =>
  page.locator('pre.licenses[aria-busy="false"]').waitFor(),
);

/**
 * The account screen on the page with the hosted service in memory
 * (e2e/pages/account.html), signed in as the stop's user, reached through the
 * start screen's account button. The native side's sync commands answer as a
 * computer with two changes waiting and the machine shared.
 */
function accountStop(name: string, as: string, prepare: (page: Page) => Promise<void>): TourStop {
  return standInStop(name, `/test-pages/account.html?as=${as}`, true, prepare, (server) => {
    server
      .command('bootstrap', () => bootstrap())
      .command('list_stock', emptyStock)
      .command('set_account', (args) => ({ role: null, admin: args.company === null }))
      .command('sync_info', () => ({ company: null, pending: 2, sharing_machine: true, company_machines: [], duplicate_labels: [] }))
      .command('sync_join', () => null)
      .command('sync_forget', () => null)
      .command('sync_cursor', () => 0)
      .command('sync_clock', () => ({ stock: false, presets: false, costs: false, machines: false }))
      .command('sync_apply', () => ({ stock: false, presets: false, costs: false, machines: false }))
      .command('sync_outbox', () => [])
      .command('sync_pushed', () => ({ stock: false, presets: false, costs: false, machines: false }))
      .command('sync_label_needs', () => []);
  });
}

async function openAccount(page: Page, button: string, ready: string) {
  await page.getByRole('button', { name: button, exact: true }).click();
  await page.getByRole('heading', { name: ready }).first().waitFor();
}

/** The account screen's stops: signed out (sign in, create account, confirm), without a company, admin, member. */
export const accountStops: TourStop[] = [
  accountStop('account-sign-in', 'signed-out', (page) => openAccount(page, 'Sign In', 'Sign In')),
  accountStop('account-sign-up', 'signed-out', async (page) => {
    await openAccount(page, 'Sign In', 'Sign In');
    await page.getByRole('radio', { name: 'Create Account' }).click();
    await page.getByRole('textbox', { name: 'Your Name' }).waitFor();
  }),
  accountStop('account-confirm', 'signed-out', async (page) => {
    await openAccount(page, 'Sign In', 'Sign In');
    await page.getByRole('radio', { name: 'Create Account' }).click();
    await page.getByRole('textbox', { name: 'Your Name' }).fill('Dee');
    await page.getByRole('textbox', { name: 'Email' }).fill('dee@example.com');
    await page.getByLabel('Password', { exact: true }).fill('router-bit');
    await page.getByRole('button', { name: 'Create Account', exact: true }).click();
    await page.getByRole('heading', { name: 'Confirm Your Email' }).waitFor();
  }),
  accountStop('account-no-company', 'new', (page) => openAccount(page, 'Dee', 'Create a Company')),
  accountStop('account-admin', 'admin', async (page) => {
    await openAccount(page, 'Shop', 'People');
    await page.getByRole('combobox', { name: 'Role of Bo Lindqvist' }).waitFor();
    await page.getByRole('button', { name: 'Create Invite Code' }).click();
    await page.getByText('Works once, for 7 days.').waitFor();
  }),
  accountStop('account-member', 'member', async (page) => {
    await openAccount(page, 'Shop', 'People');
    await page.getByText('Bo Lindqvist (You)').waitFor();
  }),
];

export const tourStops: TourStop[] = [
  startStop('boot-failure', startAnswers.failed, "Torvane couldn't start"),
  startStop('start-empty', startAnswers.empty, 'Jobs you save show up here.'),
  startStop('start-recent', startAnswers.busy, 'Not Found'),
  ...[...smallDialogs, ...importDialogs].map((kind) =>
    standInStop(`dialog-${kind}`, `/test-pages/dialogs.html?dialog=${kind}`, true, (page) =>
      page.getByRole('dialog').waitFor().then(() => undefined),
    ),
  ),
  standInStop('sample-file', '/test-pages/import_dialogs.html', true, (page) => page.locator('.code-box').waitFor(), scriptSample),
  standInStop('styles', '/test-pages/styles.html', true),
  standInStop('sheet-view', '/test-pages/sheet_view.html', true, (page) =>
    page.waitForSelector('.canvas-host[data-ready="true"]').then(() => undefined),
  ),
  standInStop('controls', '/test-pages/controls.html', true, refuseOneEntry),
  ...(['sm', 'md', 'lg', 'xl'] as const).map((size) =>
    standInStop(`modal-${size}`, `/test-pages/controls.html?modal=${size}`, true, (page) =>
      page.getByRole('dialog').waitFor().then(() => undefined),
    ),
  ),
  ...stockStops,
  ...workspaceStops,
  ...prepareStops,
  ...statusBarStops,
  printStop(),
  ...previewStops,
  ...settingsStops,
  ...machineStops,
  ...presetsStops,
  ...aiSetupStops,
  ...partEditorStops,
  licensesStop,
  ...calibrationStops,
  ...stockDialogStops,
  ...setupStops,
  ...accountStops,
];

export interface Finding {
  id: string;
  impact: string;
  targets: string[];
}

export interface StopReport {
  stop: string;
  /** Axe findings of impact serious or critical: id and the elements concerned. */
  blocking: Finding[];
  /** Contrast findings of a stop whose contrast is reported only. */
  contrast: Finding[];
  screenshots: string[];
}

/**
 * The rules whose verdict can change with the colour scheme alone: a second
 * scheme shows the same elements with the same names and roles, so only these
 * are run again there.
 */
export const colourRules = ['color-contrast', 'link-in-text-block'];

/**
 * Runs axe on the page as it stands (every rule, or only `rules`) and keeps
 * its result in `file`: every violation and every check left undecided in
 * full, passes with one example node each. Findings of impact serious or
 * critical block, except colour contrast where `contrastReported` (the fixed
 * token colours), which is only reported.
 */
export async function runAxe(
  page: Page,
  file: string,
  contrastReported: boolean,
  rules?: string[],
): Promise<{ blocking: Finding[]; contrast: Finding[] }> {
  // axe.run in the page itself: the default runs each frame apart and joins
  // the parts in a blank page of its own, a new page every run; the pages
  // have no frames, so the findings are the same. A pass needs no list of
  // every node it passed.
  let builder = new AxeBuilder({ page }).setLegacyMode().options({ resultTypes: ['violations', 'incomplete'] });
  if (rules) builder = builder.withRules(rules);
  const axe = await builder.analyze();
  writeFileSync(file, JSON.stringify(axe, null, 2));
  const found = { blocking: [] as Finding[], contrast: [] as Finding[] };
  for (const v of axe.violations) {
    if (v.impact !== 'serious' && v.impact !== 'critical') continue;
    const finding = { id: v.id, impact: v.impact, targets: v.nodes.map((n) => n.target.join(' ')) };
    if (contrastReported && v.id === 'color-contrast') found.contrast.push(finding);
    else found.blocking.push(finding);
  }
  return found;
}

/**
 * Visits one stop in the tour's page: the stops share one browser context and
 * page (a new page per stop cost a renderer's start each time), which opens
 * every stop at the first size and scheme.
 */
export async function visit(page: Page, stop: TourStop): Promise<StopReport> {
  const dir = join(artifactsDir, stop.name);
  mkdirSync(dir, { recursive: true });
  const report: StopReport = { stop: stop.name, blocking: [], contrast: [], screenshots: [] };
  await page.setViewportSize(sizes[0]);
  await page.emulateMedia({ colorScheme: schemes[0] });
  const { leave } = await stop.open(page);
  try {
    for (const colorScheme of schemes) {
      await page.emulateMedia({ colorScheme });
      for (const viewport of sizes) {
        await page.setViewportSize(viewport);
        const file = join(dir, `${viewport.width}x${viewport.height}-${colorScheme}.png`);
        // Finite transitions (a dialog's fade, a scheme's colour change) are
        // run to their end first, so each shot shows the screen as it settles.
        await page.screenshot({ path: file, animations: 'disabled' });
        report.screenshots.push(file);
      }
      const rules = colorScheme === schemes[0] ? undefined : colourRules;
      const found = await runAxe(page, join(dir, `axe-${colorScheme}.json`), stop.contrastReported ?? false, rules);
      report.blocking.push(...found.blocking);
      report.contrast.push(...found.contrast);
    }
  } finally {
    await leave();
  }
  return report;
}
