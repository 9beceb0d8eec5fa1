import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { LayoutConflict, PartInfo, ProcessPreset, StockItem } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { useStockStore } from '../../app/stock_store';
import { machine } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { TooltipProvider } from '../../controls/buttons';
import { useConflictsStore } from '../../canvas/conflicts_store';
import { registerDialog, unregisterDialog } from '../../job/dialog_queue';
import { useJobStore } from '../../job/job_store';
import { useViewStore } from '../../job/view_store';
import { generateJob } from '../../job/job_actions';
import { at, copy, part, preset } from '../../job/tests/fixtures';
import { issueFlagText, PartsPanel } from '../prepare/parts_panel';
import { SheetPanel } from '../prepare/sheet_panel';
import { JobSidebar } from '../prepare/job_sidebar';
import { freshWorkspace } from './fresh_workspace';

// Each part row draws its thumbnail once per render of the row: counting the
// thumbnails counts the rows' renders.
const thumbnailRenders = vi.hoisted(() => new Map<string, number>());
vi.mock('../../canvas/part_thumbnail', async (load) => {
  const real = await load<typeof import('../../canvas/part_thumbnail')>();
  return {
    PartThumbnail(props: Parameters<typeof real.PartThumbnail>[0]) {
      thumbnailRenders.set(props.part.id, (thumbnailRenders.get(props.part.id) ?? 0) + 1);
      return real.PartThumbnail(props);
    },
  };
});

// Tips never open in these tests; without them a list of 200 rows mounts in
// half the time jsdom takes for 400 tip roots.
vi.mock('@radix-ui/react-tooltip', () => {
  const Pass = ({ children }: { children?: React.ReactNode }) => children;
  return { Provider: Pass, Root: Pass, Trigger: Pass, Portal: () => null, Content: () => null };
});

let fake: FakeApi;
beforeEach(() => {
  fake = freshWorkspace({ screen: 'workspace', stockWarning: false });
  thumbnailRenders.clear();
  useConflictsStore.setState({ conflicts: [], moving: null });
  useStockStore.setState({ inventory: null, problem: null });
  // Radix measures and captures the pointer; jsdom has neither.
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      unobserve() {}
      disconnect() {}
    },
  );
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.scrollIntoView ??= () => {};
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const mount = (Component: () => React.ReactNode) =>
  render(
    <TooltipProvider>
      <Component />
    </TooltipProvider>,
  );

const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const job = () => useJobStore.getState();

/** A job on the machine's plasma preset and a 48 x 96 in sheet, holding the given parts. */
function jobWith(parts: PartInfo[], p: ProcessPreset | null = preset()) {
  job().newJob(p, { w_mm: 1219.2, l_mm: 2438.4, label: '4 x 8' });
  job().addParts(parts);
}

/** Opens a select's menu and picks the option. */
function pick(select: HTMLElement, option: string | RegExp) {
  fireEvent.keyDown(select, { key: 'Enter' });
  fireEvent.click(screen.getByRole('option', { name: option }));
}

const stockItem = (extra: Partial<StockItem> = {}): StockItem => ({
  id: '3f2504e0-4f89-41d3-9a0c-0305e82c3301',
  label: 'S-7',
  kind: 'sheet',
  material: 'Steel',
  thickness_mm: 10,
  w_mm: 1219.2,
  l_mm: 2438.4,
  location: 'Rack 2',
  status: 'in_stock',
  parent: null,
  created: '2026-12-01T08:00:00Z',
  updated: '2026-12-01T08:00:00Z',
  rev: 1,
  ...extra,
});

describe('part rows', () => {
  it('count the features by kind and the ones still needing a depth (a drill needs none)', () => {
    const milled: PartInfo = {
      ...part('Bracket'),
      features: (['Pocket', 'Pocket', 'Drill'] as const).map((kind) => ({
        kind,
        layer: 'MILL',
        depth_mm: null,
        outline: [],
        closed: true,
        islands: [],
        diameter_mm: null,
      })),
    };
    jobWith([milled]);
    mount(PartsPanel);
    const row = within(screen.getByTitle('Select every copy'));
    expect(row.getByText(/^3.937 x 1.969 in/).textContent).toBe('3.937 x 1.969 in, 1 hole, 2 pockets, 1 drill');
    expect(row.getByText('2 features still need a depth')).toBeTruthy();
    expect(row.getByText('0 of 1 placed').className).toContain('part-row__placed--short');
  });

  it('lowering copies from 5 (3 placed) to 1 takes the tray copies, then the last placed, keeping the first', () => {
    jobWith([part('a')]);
    useJobStore.setState({
      doc: {
        ...job().doc,
        instances: [
          copy('p1', 'a', at(100, 100)),
          copy('t1', 'a'),
          copy('p2', 'a', at(300, 100)),
          copy('t2', 'a'),
          copy('p3', 'a', at(500, 100)),
        ],
      },
    });
    mount(PartsPanel);
    expect(screen.getByText('3 of 5 placed')).toBeTruthy();
    fireEvent.click(button('Fewer copies of a'));
    expect(job().doc.instances.map((i) => i.id)).toEqual(['p1', 'p2', 't2', 'p3']);
    const count = screen.getByRole('textbox', { name: 'copies of a' });
    fireEvent.focus(count);
    fireEvent.change(count, { target: { value: '1' } });
    fireEvent.keyDown(count, { key: 'Enter' });
    expect(job().doc.instances.map((i) => i.id)).toEqual(['p1']);
    expect(screen.getByText('1 of 1 placed')).toBeTruthy();
  });

  // The time allowed is for mounting the long list in jsdom on a busy machine; it checks no speed.
  it('re-renders only the row whose part changed in a list of 200', () => {
    jobWith(Array.from({ length: 200 }, (_, n) => part(`p${n}`)));
    mount(PartsPanel);
    expect(thumbnailRenders.size).toBe(200);
    thumbnailRenders.clear();
    // Straight by its label: the testing library's queries weigh every element of the long list.
    fireEvent.click(document.querySelector('[aria-label="More copies of p17"]')!);
    expect([...thumbnailRenders]).toEqual([['p17', 1]]);
    thumbnailRenders.clear();
    act(() => useViewStore.getState().select([job().doc.instances[3].id]));
    expect(thumbnailRenders.size).toBe(0);
  }, 120_000);

  it('flags errors before warnings, selects every copy on a click and shows a part that cannot be placed', () => {
    const bad: PartInfo = {
      ...part('Gusset'),
      placeable: false,
      issues: [
        { severity: 'Warning', code: 'UnsupportedEntity', message: 'A spline was left out.', part_id: 'Gusset', instance_id: null, at: null },
        { severity: 'Error', code: 'OpenContour', message: 'The outline is open.', part_id: 'Gusset', instance_id: null, at: null },
      ],
    };
    jobWith([bad]);
    job().setQuantity('Gusset', 2);
    mount(PartsPanel);
    expect(screen.getByRole('img', { name: 'Has errors' })).toBeTruthy();
    expect(screen.getByText("Can't be placed")).toBeTruthy();
    expect(screen.getByRole('listitem').className).toContain('part-row--bad');
    fireEvent.click(screen.getByTitle('Select every copy'));
    expect(useViewStore.getState().selection).toEqual(job().doc.instances.map((i) => i.id));
    fireEvent.click(button('Remove Gusset'));
    expect(screen.getByText('No parts yet.')).toBeTruthy();
  });

  it("says each distinct issue once in the flag's tip, errors first", () => {
    const issue = (severity: 'Error' | 'Warning', message: string) => ({ severity, code: 'OpenContour' as const, message, part_id: 'p', instance_id: null, at: null });
    const open = 'An open end was left unjoined.';
    const cases: [string, ReturnType<typeof issue>[], string][] = [
      ['one sentence for many open ends', [issue('Warning', open), issue('Warning', open), issue('Warning', `${open} `)], open],
      ['errors before warnings, each once', [issue('Warning', open), issue('Error', 'The outline is open.'), issue('Warning', open), issue('Error', 'The outline is open.')], `The outline is open. ${open}`],
    ];
    for (const [name, issues, text] of cases) expect(issueFlagText(issues), name).toBe(text);
  });
});

describe('sheet panel', () => {
  const finding = (kind: LayoutConflict['kind'], instance: string, other: string | null, x: number): LayoutConflict => ({
    instance_id: instance,
    other_id: other,
    kind,
    at: { x, y: 50 },
    gap_mm: 2.54,
  });

  function twoSheetJob() {
    jobWith([part('a'), part('b')]);
    useJobStore.setState({
      doc: { ...job().doc, instances: [copy('a1', 'a', at(100, 100)), copy('b1', 'b', at(300, 100)), copy('b2', 'b', at(300, 100, 0, 1))] },
    });
  }

  it.each([
    { kinds: ['TooClose', 'TooClose'] as const, error: 0, warn: 2 },
    { kinds: ['OffSheet', 'InMargin'] as const, error: 1, warn: 1 },
    { kinds: ['Overlap'] as const, error: 1, warn: 0 },
  ])('styles $kinds as $error errors and $warn warnings', ({ kinds, error, warn }) => {
    twoSheetJob();
    useConflictsStore.setState({ conflicts: kinds.map((k) => finding(k, 'a1', k === 'OffSheet' || k === 'InMargin' ? null : 'b1', 10)) });
    mount(SheetPanel);
    const links = within(screen.getByRole('list', { name: 'Layout problems' })).getAllByRole('button');
    expect(links.filter((l) => l.className.includes('issue--error'))).toHaveLength(error);
    expect(links.filter((l) => l.className.includes('issue--warn'))).toHaveLength(warn);
  });

  it('a link goes to the finding’s sheet, focuses the view at its point and selects its copies', () => {
    twoSheetJob();
    useConflictsStore.setState({ conflicts: [finding('TooClose', 'b2', 'a1', 321)] });
    mount(SheetPanel);
    expect(screen.getByRole('heading', { name: 'Sheet 1 of 2' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Sheet 2: b and a are 0.1 in apart.' }));
    const view = useViewStore.getState();
    expect(view.sheet).toBe(1);
    expect(view.camera).toMatchObject({ kind: 'focus', at: { x: 321, y: 50 } });
    expect(view.selection).toEqual(['b2', 'a1']);
    expect(screen.getByRole('heading', { name: 'Sheet 2 of 2' })).toBeTruthy();
  });

  it('shows the used share of the shown sheet and the placed copies of the whole job', () => {
    twoSheetJob();
    mount(SheetPanel);
    // Two 100 x 50 mm parts on a 1219.2 x 2438.4 mm sheet.
    expect(screen.getByText('0.3%')).toBeTruthy();
    expect(screen.getByText('3 of 3 on the sheets')).toBeTruthy();
    expect(screen.getByText('No collisions. Parts keep their spacing.')).toBeTruthy();
  });
});

describe('sheet picker', () => {
  const sheetSelect = () => screen.getByRole('combobox', { name: 'Sheet size' });

  it('shows " Usable Area none" when the edge margin leaves nothing, and warns past the bed', () => {
    job().newJob(preset('wide-margin', 5, { edge_margin_mm: 600 }), { w_mm: 1000, l_mm: 1000, label: null });
    mount(JobSidebar);
    expect(screen.getByText(/Usable Area/).textContent).toBe(' Usable Area none');
    act(() => job().setSheet({ w_mm: 3000, l_mm: 1500, label: null }));
    expect(screen.getByText(/Usable Area/).textContent).toBe(' Usable Area 70.866 x 11.811 in Bigger than the bed.');
  });

  it('gives a stock size its size as hint only when its name says something else', () => {
    const sizes = [
      { name: '4 x 8', w_mm: 1219.2, l_mm: 2438.4 },
      { name: '2500 x 1250 mm', w_mm: 2500, l_mm: 1250 },
    ];
    useAppStore.setState({ machine: machine('shop', { display_units: 'mm', stock_sizes: sizes }) });
    job().newJob(preset(), null);
    mount(JobSidebar);
    fireEvent.keyDown(sheetSelect(), { key: 'Enter' });
    const hints = screen.getAllByRole('option').map((o) => o.querySelector('.select-menu__hint')?.textContent ?? null);
    expect(hints.slice(0, 2)).toEqual(['1219.2 x 2438.4 mm', null]);
  });

  it('chooses a stock size the sheet equals within 1e-6 mm, else Custom', () => {
    job().newJob(preset(), { w_mm: 1219.2 + 5e-7, l_mm: 2438.4 - 5e-7, label: null });
    mount(JobSidebar);
    expect(sheetSelect().textContent).toBe('4 x 8');
    act(() => job().setSheet({ w_mm: 1219.2 + 1e-5, l_mm: 2438.4, label: null }));
    expect(sheetSelect().textContent).toBe('Custom, 48 x 96 in');
    expect(button('Edit Size')).toBeTruthy();
  });

  it('opens the custom size popover once the menu has closed, and takes the typed size', async () => {
    job().newJob(preset(), null);
    mount(JobSidebar);
    expect(screen.getByText("Pick the stock you're cutting from, or a size.")).toBeTruthy();
    pick(sheetSelect(), 'Custom Size…');
    // The menu is gone at once; the popover waits for it to hand the focus back.
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.queryByRole('dialog', { name: 'Custom sheet size' })).toBeNull();
    const form = await screen.findByRole('dialog', { name: 'Custom sheet size' });
    const width = within(form).getByRole('textbox', { name: 'Sheet width' });
    // The popover has the focus, not the select behind it.
    expect(document.activeElement).toBe(width);
    expect((width as HTMLInputElement).value).toBe('48');
    fireEvent.change(width, { target: { value: '60' } });
    fireEvent.keyDown(width, { key: 'Enter' });
    expect(job().doc.sheet).toEqual({ w_mm: 1524, l_mm: 2438.4, label: null });
    expect(screen.queryByRole('dialog', { name: 'Custom sheet size' })).toBeNull();
  });

  it('offers "From Stock…" only while a stock picker is registered', async () => {
    job().newJob(preset(), null);
    mount(JobSidebar);
    fireEvent.keyDown(sheetSelect(), { key: 'Enter' });
    expect(screen.queryByRole('option', { name: /From Stock/ })).toBeNull();
    fireEvent.keyDown(screen.getByRole('listbox'), { key: 'Escape' });
    cleanup();
    registerDialog('stock-picker', () => null);
    try {
      mount(JobSidebar);
      pick(sheetSelect(), /From Stock/);
      await vi.waitFor(() => expect(fake.callsOf('list_stock')).toHaveLength(1));
    } finally {
      unregisterDialog('stock-picker');
    }
  });

  it('notes the stock piece and what is wrong with it', () => {
    job().newJob(preset(), null);
    job().takeStock(stockItem().id, { w_mm: 1219.2, l_mm: 2438.4, label: 'S-7' }, null, false);
    mount(JobSidebar);
    expect(screen.queryByText(/Cut from/)).toBeNull();
    act(() => useStockStore.setState({ inventory: { schema: 3, next_sheet: 8, next_remnant: 1, items: [stockItem({ status: 'used', material: 'Aluminum' })], history: [] } }));
    expect(sheetSelect().textContent).toBe('S-7, 48 x 96 in');
    expect(screen.getByText(/Cut from/).textContent).toBe('Cut from S-7, Rack 2. S-7 is already cut. S-7 is Aluminum, 0.394 in. ');
    act(() => useStockStore.setState({ inventory: { schema: 3, next_sheet: 8, next_remnant: 1, items: [], history: [] } }));
    expect(screen.getByText('That piece is no longer in stock. Pick the sheet again.')).toBeTruthy();
    expect(sheetSelect().textContent).toBe('Stock, 48 x 96 in');
  });
});

describe('process card', () => {
  const router = machine('shop-router', { process: 'Mill', name: 'Shop Router' });
  const routerPreset = (thickness = 19.05): ProcessPreset =>
    preset('birch-19', 3, {
      machine_id: 'shop-router',
      process: 'Mill',
      material: 'Birch ply',
      thickness_mm: thickness,
      amps: undefined,
      kerf_mm: undefined,
      mill: { tool_diameter_mm: 6.35, spindle_rpm: 18000, plunge_mm_min: 1000, step_down_mm: 6, tabs: null } as never,
    });

  it('leaves the select empty for a plasma job on a router, with the warning and no details', () => {
    useAppStore.setState({ machine: router, presets: [{ preset: routerPreset() }] });
    job().newJob(preset(), { w_mm: 1219.2, l_mm: 2438.4, label: null });
    mount(JobSidebar);
    expect(screen.getByRole('combobox', { name: 'Process' }).textContent).toBe('Choose a Process');
    expect(screen.getByText('This job was set up for plasma cutting. Choose a process for this machine.')).toBeTruthy();
    expect(screen.queryByText('Kerf')).toBeNull();
    expect(screen.queryByText('Thickness')).toBeNull();
  });

  it('hides the drift callout after "Keep Saved" and shows it again once the saved preset changes', () => {
    const saved = preset('steel-10', 5, { feed_mm_min: 3000 });
    useAppStore.setState({ presets: [{ preset: saved }] });
    jobWith([], preset());
    mount(JobSidebar);
    const callout = screen.getByRole('status');
    expect(callout.textContent).toContain('This job has an older copy of steel-10.');
    expect(within(callout).getByText('Feed Rate: 98.4 in/min → 118.1 in/min')).toBeTruthy();
    fireEvent.click(button('Keep Saved'));
    expect(screen.queryByText(/older copy/)).toBeNull();
    act(() => useAppStore.setState({ presets: [{ preset: { ...saved, part_spacing_mm: 8 } }] }));
    expect(screen.getByText(/older copy/)).toBeTruthy();
    fireEvent.click(button('Use Current Preset'));
    expect(job().doc.preset?.part_spacing_mm).toBe(8);
    expect(screen.queryByText(/older copy/)).toBeNull();
  });

  it('shows a measured thickness 30 % off as an error and still sends it with generate', async () => {
    useAppStore.setState({ machine: router, presets: [{ preset: routerPreset(20) }] });
    fake.answer('generate', { sheets: [], file_name: 'job.nc', hot_folder: null, cost: null });
    jobWith([part('a')], routerPreset(20));
    job().setPlacements([{ id: job().doc.instances[0].id, placed: at(200, 200) }]);
    mount(JobSidebar);
    expect(screen.getByText('Tool')).toBeTruthy();
    expect(screen.getByText('18,000 rpm')).toBeTruthy();
    const field = screen.getByRole('textbox', { name: 'Measured stock thickness' });
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: '26mm' } });
    fireEvent.blur(field);
    expect(screen.getByText("More than a quarter off the preset's thickness. Measure again.")).toBeTruthy();
    await act(() => generateJob());
    expect(fake.callsOf('generate')[0].req).toMatchObject({ thickness_mm: 26 });
  });

  it('chooses a preset of the machine; with none offers to add some', async () => {
    const other = preset('steel-6', 5, { thickness_mm: 6, name: 'Steel 6 mm' });
    useAppStore.setState({ presets: [{ preset: preset() }, { preset: other }] });
    jobWith([], null);
    mount(JobSidebar);
    pick(screen.getByRole('combobox', { name: 'Process' }), /^Steel 6 mm/);
    expect(job().doc.preset?.id).toBe('steel-6');
    cleanup();
    useAppStore.setState({ presets: [] });
    jobWith([], null);
    mount(JobSidebar);
    expect(screen.getByText('No presets yet.')).toBeTruthy();
    fireEvent.click(button('Add Presets'));
    await vi.waitFor(() => expect(useAppStore.getState()).toMatchObject({ screen: 'settings', settingsTab: 'presets' }));
  });
});

describe('machine card and offcuts', () => {
  it('switches machines from its select and cuts off the rest on the switch', async () => {
    const second = { id: 'big-plasma', name: 'Big Plasma', controller: 'LinuxCNC', process: 'Plasma' as const };
    useAppStore.setState({ machines: [{ id: 'shop-plasma', name: 'Shop Plasma', controller: 'Mach3', process: 'Plasma' }, second] });
    fake.answer('switch_machine', { machine: machine('big-plasma', { name: 'Big Plasma' }), machines: useAppStore.getState().machines });
    jobWith([]);
    mount(JobSidebar);
    expect(screen.getByText('Plasma, bed 48 x 96 in')).toBeTruthy();
    pick(screen.getByRole('combobox', { name: 'Machine' }), /^Big Plasma/);
    await vi.waitFor(() => expect(useAppStore.getState().machine?.id).toBe('big-plasma'));
    fireEvent.click(screen.getByRole('switch', { name: 'Cut Off the Rest' }));
    expect(job().doc.rest).toBe(true);
  });

  it('has no offcut switches on a router', () => {
    useAppStore.setState({ machine: machine('shop-router', { process: 'Mill', offcut_sizes: [{ name: '24 x 24', w_mm: 609.6, l_mm: 609.6 }] }) });
    jobWith([]);
    mount(JobSidebar);
    expect(screen.queryByRole('switch', { name: 'Cut Off the Rest' })).toBeNull();
  });
});
