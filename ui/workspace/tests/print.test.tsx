import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, within } from '@testing-library/react';
import type { GenerateResult, Inventory, MachineProfile, PartInfo, StockItem } from '../../app/forms';
import { useStockStore } from '../../app/stock_store';
import { useJobStore } from '../../job/job_store';
import { useResultStore } from '../../job/result_store';
import { useToastStore } from '../../job/toast_store';
import { at, copy, part, preset, sheet } from '../../job/tests/fixtures';
import { installFakeClock, type FakeClock } from '../../job/tests/fake_clock';
import { PrintHost } from '../print/print_host';
import { requestPrint, usePrintRequest } from '../print/print_request';
import { labelSize, polygonPoints } from '../print/setup_sheet_picture';
import { setupFacts } from '../print/setup_sheet';
import { freshWorkspace, recorded } from './fresh_workspace';

// The shell as the page sees it: `emit` calls the listeners of an event; inside or outside the app as the test says.
const shell = vi.hoisted(() => {
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  return {
    inApp: true,
    listeners,
    emit(event: string) {
      for (const cb of [...(listeners.get(event) ?? [])]) cb(null);
    },
    api: {
      print: vi.fn(async (): Promise<'shell' | 'page'> => 'shell'),
      listen: vi.fn((event: string, cb: (p: unknown) => void) => {
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event)!.add(cb);
        return () => void listeners.get(event)!.delete(cb);
      }),
    },
  };
});
vi.mock('../../shell/shell_api', () => ({ shellApi: shell.api }));
vi.mock('../../app/bridge', async (original) => ({
  ...(await original<typeof import('../../app/bridge')>()),
  get inApp() {
    return shell.inApp;
  },
}));

const generated = recorded<GenerateResult>('generate_result.json');
const router = recorded<MachineProfile>('machine_profile_router.json');

const parts: PartInfo[] = [part('Gusset', 80, 40), part('Flange', 120, 60), { ...part('Rib', 200, 30), bevels: [{ contour: 1, bevel: { V: { angle_deg: 30 } } }] }];
parts[2].sides = [{ contour: 1, first: 0, count: 4, points: parts[2].outline }];
const stockItem: StockItem = {
  id: 'st-1', label: 'S-0007', kind: 'sheet', material: 'Steel', thickness_mm: 10, w_mm: 3000, l_mm: 1500, location: 'Rack B',
  status: 'in_stock', parent: null, created: '2025-01-01T00:00:00Z', updated: '2025-01-01T00:00:00Z', rev: 1,
} as StockItem;

/** Parts Gusset, Flange, Rib in that order; Rib and Gusset on sheet 0, Rib alone on sheet 2; sheet 1 empty. */
function loadJob() {
  const job = useJobStore.getState();
  job.newJob(preset('Steel 10', 5, { note: 'Check the consumables.' }), { ...sheet, cut: [[0, 0, 100, 0, 100, 100, 0]] });
  job.addParts(parts);
  // Set as an opened job holds them: edits in the page would number the sheets without the gap.
  const [g, f, r] = useJobStore.getState().doc.instances;
  const instances = [
    { ...g, placed: at(300, 200, 0, 0) },
    f,
    { ...r, placed: at(900, 400, 90, 0) },
    copy('rib-2', r.part_id, at(500, 500, 0, 2)),
  ];
  useJobStore.setState({ doc: { ...useJobStore.getState().doc, instances, stock: stockItem.id } });
  useStockStore.setState({ inventory: { schema: 3, next_sheet: 8, next_remnant: 1, items: [stockItem], history: [] } as Inventory });
}

let clock: FakeClock;
beforeEach(() => {
  freshWorkspace({ screen: 'workspace' });
  shell.inApp = true;
  shell.listeners.clear();
  shell.api.print.mockReset().mockResolvedValue('shell');
  usePrintRequest.setState({ on: false });
  clock = installFakeClock();
  loadJob();
});
afterEach(() => {
  cleanup();
  clock.restore();
});

const pages = () => screen.queryAllByRole('region', { name: /^Setup sheet / });
const rowsOf = (page: HTMLElement) => within(page).queryAllByRole('row').slice(1).map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent));
const terms = (page: HTMLElement) => [...page.querySelectorAll('dt')].map((dt) => dt.textContent);

describe('printed setup sheet', () => {
  it('prints a page per sheet, the empty middle one too, with the parts numbered by the job list', () => {
    requestPrint();
    render(<PrintHost />);
    const [first, middle, last] = pages();
    expect(pages()).toHaveLength(3);
    expect(within(first).getByText(/^Sheet 1 of 3 · /)).toBeTruthy();
    expect(rowsOf(first)).toEqual([
      ['1', 'Gusset', '3.15 x 1.575 in', '1', ''],
      ['3', 'Rib', '7.874 x 1.181 in', '1', 'Outline V 30°'],
    ]);
    expect(within(first).getByText(/^Beveled parts need the bevel coupon/)).toBeTruthy();
    expect(within(first).getByText('Check the consumables.')).toBeTruthy();
    expect(rowsOf(middle)).toEqual([]);
    expect(middle.querySelectorAll('.setup-sheet__part')).toHaveLength(0);
    expect(rowsOf(last)).toEqual([['3', 'Rib', '7.874 x 1.181 in', '1', 'Outline V 30°']]);
    expect([...last.querySelectorAll('.setup-sheet__label')].map((t) => t.textContent)).toEqual(['3']);
    // Stock and the earlier cuts on the first page only.
    expect(within(first).getByText('S-0007, 118.11 x 59.055 in, Rack B')).toBeTruthy();
    expect(first.querySelectorAll('.setup-sheet__earlier')).toHaveLength(1);
    for (const page of [middle, last]) {
      expect(terms(page)).not.toContain('Stock');
      expect(page.querySelectorAll('.setup-sheet__earlier')).toHaveLength(0);
    }
  });

  it('prints the G-code, time and pierces of a current result only', () => {
    useResultStore.getState().setResult(generated, useJobStore.getState().revision);
    requestPrint();
    render(<PrintHost />);
    const first = pages()[0];
    expect(terms(first)).toEqual(['Machine', 'Material', 'Thickness', 'Process', 'Amps', 'Feed', 'Kerf', 'Stock', 'Sheet', 'Origin', 'G-code', 'Time', 'Pierces']);
    expect(within(first).getByText('Bracket__mild-steel-6mm__sheet-1-of-3.nc')).toBeTruthy();
    act(() => useJobStore.getState().rename('Brackets B'));
    for (const page of pages()) for (const term of ['G-code', 'Time', 'Pierces']) expect(terms(page)).not.toContain(term);
  });

  it('gives a router its own facts: the measured thickness, spindle, tool, tabs and Z zero', () => {
    const mill = preset('Birch 12', 5, {
      process: 'Mill', material: 'Birch', thickness_mm: 12, amps: undefined, kerf_mm: undefined,
      mill: { tool_diameter_mm: 6.35, spindle_rpm: 18000.4, plunge_mm_min: 500, step_down_mm: 3, tabs: null },
    });
    const facts = setupFacts({ machine: { ...router, display_units: 'mm' }, preset: { ...mill, thickness_mm: 12.4 }, sheet, stock: null, result: generated.sheets[2], units: 'mm' });
    expect(facts).toEqual([
      ['Machine', router.name],
      ['Material', 'Birch'],
      ['Thickness', '12.4 mm'],
      ['Process', 'Birch 12'],
      ['Spindle', '18000 rpm'],
      ['Feed', '2500 mm/min'],
      ['Tool Diameter', '6.35 mm'],
      ['Sheet', '3000 x 1500 mm'],
      ['Origin', 'Bottom left corner of the stock'],
      ['Tabs', 'None: hold the parts down'],
      ['Z Zero', router.post.z_zero === 'Table' ? 'The table' : 'Top of the stock'],
      ['G-code', 'Bracket__mild-steel-6mm__sheet-3-of-3.nc'],
      ['Time', '0 s'],
      ['Plunges', '0'],
    ]);
    // No machine: plasma words, and no machine line.
    expect(setupFacts({ machine: null, preset: null, sheet, stock: null, result: null, units: 'in' })).toEqual([
      ['Sheet', '118.11 x 59.055 in'],
      ['Origin', 'Bottom left corner of the sheet'],
    ]);
  });

  it('draws flat point lists as pairs and sizes the numbers for the part and the sheet', () => {
    expect(polygonPoints([0, 0, 10, 0, 10, 5, 7])).toBe('0,0 10,0 10,5');
    expect(labelSize({ w_mm: 100, h_mm: 40 }, 3000, 1500)).toBe(24);
    expect(labelSize({ w_mm: 10, h_mm: 40 }, 3000, 1500)).toBe(24);
    expect(labelSize({ w_mm: 100, h_mm: 80 }, 3000, 1500)).toBeCloseTo(28);
  });
});

describe('print request', () => {
  it('in the app: prints once through the shell on the next frame, ignores a second request, and lets go at print-finished', () => {
    render(<PrintHost />);
    expect(pages()).toHaveLength(0);
    act(() => requestPrint());
    expect(pages()).toHaveLength(3);
    expect(shell.api.print).not.toHaveBeenCalled();
    act(() => clock.frame(16));
    act(() => requestPrint());
    act(() => clock.frame(32));
    expect(shell.api.print).toHaveBeenCalledTimes(1);
    act(() => shell.emit('print-finished'));
    expect(usePrintRequest.getState().on).toBe(false);
    expect(pages()).toHaveLength(0);
    expect(shell.listeners.get('print-finished')?.size ?? 0).toBe(0);
  });

  it('in the app: a refused print tells so and lets go', async () => {
    shell.api.print.mockRejectedValue({ kind: 'internal', message: 'No printer.' });
    render(<PrintHost />);
    act(() => requestPrint());
    await act(async () => clock.frame(16));
    expect(usePrintRequest.getState().on).toBe(false);
    expect(useToastStore.getState().toasts.map((t) => t.title)).toEqual(["Couldn't Print the Setup Sheet"]);
  });

  it('over the headless shell, which leaves the print to the page: window.print once, and the pages go at afterprint', async () => {
    shell.api.print.mockResolvedValue('page');
    const real = window.print;
    const print = vi.fn(() => expect(pages()).toHaveLength(3));
    window.print = print;
    try {
      render(<PrintHost />);
      act(() => requestPrint());
      await act(async () => clock.frame(16));
      expect(shell.api.print).toHaveBeenCalledTimes(1);
      expect(print).toHaveBeenCalledTimes(1);
      act(() => void window.dispatchEvent(new Event('afterprint')));
      expect(usePrintRequest.getState().on).toBe(false);
      expect(pages()).toHaveLength(0);
    } finally {
      window.print = real;
    }
  });

  it('outside the app: window.print once, and the pages go at afterprint or when print media ends, whichever is first', () => {
    shell.inApp = false;
    const media = new EventTarget() as MediaQueryList;
    const real = { matchMedia: window.matchMedia, print: window.print };
    window.matchMedia = vi.fn(() => media);
    const print = vi.fn();
    window.print = print;
    try {
      render(<PrintHost />);
      for (const end of [() => window.dispatchEvent(new Event('afterprint')), () => media.dispatchEvent(Object.assign(new Event('change'), { matches: false }))]) {
        print.mockClear();
        act(() => requestPrint());
        act(() => clock.frame(16));
        expect(print).toHaveBeenCalledTimes(1);
        // Print media coming on is the print starting, not its end.
        act(() => void media.dispatchEvent(Object.assign(new Event('change'), { matches: true })));
        expect(pages()).toHaveLength(3);
        act(() => void end());
        expect(pages()).toHaveLength(0);
      }
      expect(shell.api.print).not.toHaveBeenCalled();
    } finally {
      Object.assign(window, real);
    }
  });

  it('a request turned off before the frame prints nothing', () => {
    render(<PrintHost />);
    act(() => requestPrint());
    act(() => usePrintRequest.setState({ on: false }));
    act(() => clock.frame(16));
    expect(shell.api.print).not.toHaveBeenCalled();
    expect(clock.pendingFrames()).toBe(0);
  });
});
