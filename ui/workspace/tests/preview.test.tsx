import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { CostQuote, GenerateResult, MachineProfile, Process, ProcessPreset, SheetResult, ToolpathOp } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { machine } from '../../app/tests/boot_fixtures';
import { TooltipProvider } from '../../controls/buttons';
import { useJobStore } from '../../job/job_store';
import { useResultStore } from '../../job/result_store';
import { useViewStore } from '../../job/view_store';
import { preset, sheetResult } from '../../job/tests/fixtures';
import { installFakeClock, type FakeClock } from '../../job/tests/fake_clock';
import { PreviewPanel, bevelHeightNote } from '../preview/preview_panel';
import { PlaybackBar } from '../preview/playback_bar';
import { opLabel } from '../preview/op_label';
import { freshWorkspace, openedJob, recorded } from './fresh_workspace';

const generated = recorded<GenerateResult>('generate_result.json');
const router = recorded<MachineProfile>('machine_profile_router.json');

let clock: FakeClock;
beforeEach(() => {
  freshWorkspace({ screen: 'workspace' }).answer('generate', generated);
  useJobStore.getState().load(openedJob);
  useViewStore.getState().setTab('preview');
  clock = installFakeClock();
});
afterEach(() => {
  cleanup();
  clock.restore();
});

const mount = (C: () => React.ReactNode) => render(<TooltipProvider>{C()}</TooltipProvider>);
const show = (result: GenerateResult) => useResultStore.getState().setResult(result, useJobStore.getState().revision);
const oneSheet = (sheet: SheetResult, cost: CostQuote | null = null): GenerateResult => ({ sheets: [sheet], file_name: 'job.nc', hot_folder: null, cost });
const panel = (title: string) => screen.getByRole('region', { name: title });
/** The value shown beside a term of a details list or a stat. */
const valueOf = (region: HTMLElement, term: string) => within(region).getByText(term, { selector: 'dt' }).closest('div')!.querySelector('dd')!.textContent;

describe('preview panel', () => {
  it('holds the view to the last sheet, titled "Sheet 3 of 3", and marks the figures stale after an edit', () => {
    show(generated);
    useViewStore.getState().setSheet(4);
    mount(() => <PreviewPanel />);
    const figures = panel('Sheet 3 of 3');
    expect(valueOf(figures, 'Utilization')).toBe('6.3%');
    expect(valueOf(figures, 'Pierces')).toBe('0');
    expect(screen.getByText('Bracket__mild-steel-6mm__sheet-3-of-3.nc')).toBeTruthy();
    // Sheet 3 asked for the rest but had none.
    expect(within(panel('Offcuts')).getByText('Too little is left to cut off the rest.')).toBeTruthy();
    expect(screen.queryByText('The job changed. Regenerate to update this.')).toBeNull();
    act(() => useJobStore.getState().rename('Brackets B'));
    expect(screen.getByText('The job changed. Regenerate to update this.')).toBeTruthy();
  });

  it('shows the first sheet in inches: lengths, offcuts, the starts note and its issues', () => {
    show(generated);
    mount(() => <PreviewPanel />);
    const figures = panel('Sheet 1 of 3');
    expect(valueOf(figures, 'Cut Length')).toBe('1.2 in');
    expect(valueOf(figures, 'Estimated Time')).toBe('2 s');
    expect(within(figures).getByText(/1 start placed by hand\./)).toBeTruthy();
    const offcuts = panel('Offcuts');
    expect(within(offcuts).getByText('2', { selector: '.badge' })).toBeTruthy();
    expect(within(offcuts).getByText('19.685 x 59.055 in for Offcut 1')).toBeTruthy();
    expect(within(offcuts).getByText('Rest of Sheet: 51.161 x 59.055 in')).toBeTruthy();
    expect(within(panel('Issues')).getByRole('button', { name: /The lead-in of Bracket was shortened/ })).toBeTruthy();
    fireEvent.click(within(figures).getByRole('button', { name: 'Reset Starts' }));
    expect(useJobStore.getState().doc.starts).toEqual([]);
  });

  it('says what to do without a result, and without G-code', () => {
    mount(() => <PreviewPanel />);
    expect(within(panel('Preview')).getByText('Click Generate to see the toolpath.')).toBeTruthy();
    act(() => show(oneSheet(sheetResult({ gcode_ready: false }))));
    expect(within(panel('G-code')).getByText('No G-code: fix the errors below, then generate again.')).toBeTruthy();
    expect(within(panel('Issues')).getByText('No issues.')).toBeTruthy();
  });
});

describe('cost card', () => {
  const quote = generated.cost!;
  const cases: [string, Partial<CostQuote>, Record<string, string>, string[]][] = [
    [
      'a priced quote with a setup fee and markup',
      {},
      { Material: '175 lb€95.38', 'Machine Time': '7 s€0.16', 'Setup Fee': '€15.00', Cost: '€110.54', Markup: '20%€22.11', Price: '€132.65' },
      [],
    ],
    [
      'a quote without a material price and no markup',
      { material: null, weight_kg: null, setup: 0, markup_percent: 0, cost: 0.16, price: 0.16 },
      { Material: 'No Price', Cost: '€0.16' },
      ['Setup Fee', 'Markup', 'Price'],
    ],
  ];
  it.each(cases)('%s', (_, change, rows, absent) => {
    show({ ...generated, cost: { ...quote, ...change } });
    mount(() => <PreviewPanel />);
    const card = panel('Job Cost');
    for (const [term, value] of Object.entries(rows)) {
      expect(within(card).getByText(term, { selector: 'dt', exact: false }).closest('.detail')!.textContent).toBe(`${term}${value}`);
    }
    for (const term of absent) expect(within(card).queryByText(term, { selector: 'dt' })).toBeNull();
    const note = within(card).queryByText(/has no price/);
    expect(note?.textContent ?? null).toBe(
      change.material === null ? 'Mild steel has no price, so the cost leaves it out. Set one in Settings > Costs.' : null,
    );
  });
});

describe('machine setup card', () => {
  const mill: ProcessPreset = preset('birch-12', 3, {
    machine_id: router.id,
    process: 'Mill',
    material: 'Birch ply',
    thickness_mm: 12,
    kerf_mm: undefined,
    amps: undefined,
    mill: { tool_diameter_mm: 6.35, spindle_rpm: 18000, plunge_mm_min: 500, step_down_mm: 3, breakthrough_mm: 0.3, tabs: null },
  });
  const routerCases: [string, 'mm' | 'in', number | null, string, string][] = [
    ['in millimetres: 12.3 mm rounds up to 13 mm', 'mm', null, '12 mm', '13 mm'],
    ['with a measured thickness, which the card and the caution use', 'mm', 20, '20 mm', '21 mm'],
    ['in inches: 0.484 in rounds up to a tenth', 'in', null, '0.4724 in', '0.5 in'],
  ];
  it.each(routerCases)('a router job %s', (_, units, measured, thickness, height) => {
    useAppStore.setState({ machine: { ...router, display_units: units } });
    useJobStore.getState().setPreset(mill);
    useJobStore.getState().setThickness(measured);
    show(generated);
    mount(() => <PreviewPanel />);
    expect(valueOf(panel('Sheet 1 of 3'), 'Plunges')).toBe('1');
    const card = panel('Machine Setup');
    expect(valueOf(card, 'Thickness')).toBe(thickness);
    expect(valueOf(card, 'Tool Compensated')).toBe('Yes, by Torvane');
    expect(valueOf(card, 'Origin')).toBe('Bottom left corner of the stock');
    expect(valueOf(card, 'Spindle')).toBe('18,000 rpm');
    expect(valueOf(card, 'Tabs')).toBe('None: hold the parts down');
    expect(valueOf(card, 'Z Zero')).toBe('The table');
    expect(within(card).getByText(`Beta: air cut this file first, with Z zero ${height} or more above the stock and the spindle off.`)).toBeTruthy();
  });

  it('for plasma on a bevel head with heights from the program: current, heights, the kerf and the bevel caution', () => {
    useAppStore.setState({
      machine: machine('shop-plasma', { post: { ...machine().post, heights: 'Program', bevel: { max_tilt_deg: 45, tilt_speed_deg_s: 30 } } }),
    });
    useJobStore.getState().setPreset(preset('steel-10', 5, { pierce_height_mm: 3.81, note: 'Use the 65 A nozzle.' }));
    show(generated);
    mount(() => <PreviewPanel />);
    const card = panel('Machine Setup');
    expect(valueOf(card, 'Current')).toBe('65 A');
    expect(valueOf(card, 'Pierce Height')).toBe('0.15 in');
    expect(valueOf(card, 'Cut Height')).toBe('Not set');
    expect(valueOf(card, 'Kerf Compensated')).toBe('Yes, by Torvane');
    expect(valueOf(card, 'Origin')).toBe('Bottom left corner of the sheet');
    expect(within(card).getByText(bevelHeightNote)).toBeTruthy();
    expect(within(card).getByText('Use the 65 A nozzle.')).toBeTruthy();
    expect(within(card).queryByText(/^Beta:/)).toBeNull();
  });
});

// ---- Playback, through the bar's buttons ----

const pierce = (contour = 1): ToolpathOp => ({ Pierce: { at: { x: 0, y: 0 }, source: { instance_id: 'c', contour_id: contour } } });
const cut = (kind: 'LeadIn' | 'Profile' | 'Mark' = 'Profile'): ToolpathOp => ({ Cut: { seg: { Line: { to: { x: 1, y: 0 } } }, feed_mm_min: 1000, kind } });
const sheetOf = (ops: ToolpathOp[], seconds: number[]) =>
  sheetResult({ toolpath: { ops, stats: { pierces: 0, cut_len_mm: 0, rapid_len_mm: 0, est_time_s: 0 } }, op_seconds: seconds });

const button = (name: string) => screen.getByRole('button', { name });
const readout = () => document.querySelector('.scrubber__readout')!.textContent;
/** Display frames `ms` apart until the time given. */
function framesTo(ms: number, every = 250, from = 0) {
  for (let t = from; t <= ms; t += every) clock.frame(t);
}

describe('playback bar', () => {
  it('plays 1 s per op when every op time is 0, from the end again from 0:00, and stops at the end with "Done"', () => {
    show(oneSheet(sheetOf([{ Rapid: { to: { x: 1, y: 1 } } }, pierce(), cut()], [0, 0, 0])));
    useResultStore.getState().setSpeed(1);
    mount(() => <PlaybackBar />);
    expect(readout()).toBe('0:03 / 0:03 Done');
    act(() => fireEvent.click(button('Play')));
    expect(readout()).toBe('0:00 / 0:03 Rapid Move');
    act(() => framesTo(1000));
    expect(readout()).toBe('0:01 / 0:03 Pierce');
    act(() => framesTo(3000, 250, 1250));
    expect(readout()).toBe('0:03 / 0:03 Done');
    expect(button('Play')).toBeTruthy();
    expect(clock.pendingFrames()).toBe(0);
  });

  it('goes to the pierce before from 0.03 s after one, and past the last pierce to the end', () => {
    const ops: ToolpathOp[] = [{ Comment: 'Bracket (1 of 2)' }, { Rapid: { to: { x: 1, y: 0 } } }, pierce(), cut(), 'TorchOff', { Rapid: { to: { x: 2, y: 0 } } }, pierce(), cut(), 'TorchOff'];
    show(oneSheet(sheetOf(ops, [0, 1, 0.5, 2, 0, 1, 0.5, 2, 0])));
    mount(() => <PlaybackBar />);
    act(() => useResultStore.getState().setTime(4.53));
    act(() => fireEvent.click(button('Previous Cut')));
    expect(useResultStore.getState().time).toBe(1);
    act(() => fireEvent.click(button('Next Cut')));
    expect(useResultStore.getState().time).toBe(4.5);
    act(() => useResultStore.getState().setTime(2));
    expect(readout()).toBe('0:02 / 0:07 Cutting, Bracket (1 of 2)');
    act(() => useResultStore.getState().setTime(4.6));
    act(() => fireEvent.click(button('Next Cut')));
    expect(useResultStore.getState().time).toBe(7);
    expect(readout()).toBe('0:07 / 0:07 Done');
  });

  it('at 100× moves on 25 s for a frame 2 s late, and the slider sets the time', () => {
    show(oneSheet(sheetOf([pierce(), cut()], [0, 300])));
    useResultStore.getState().setSpeed(100);
    mount(() => <PlaybackBar />);
    act(() => fireEvent.click(button('Play')));
    act(() => clock.frame(0));
    act(() => clock.frame(2000));
    expect(useResultStore.getState().time).toBe(25);
    const slider = screen.getByRole('slider', { name: 'Time in the job' });
    expect(slider.getAttribute('aria-valuetext')).toBe('0:25 of 5:00');
    act(() => fireEvent.click(button('Pause')));
    act(() => fireEvent.change(slider, { target: { value: '60' } }));
    expect(readout()).toBe('1:00 / 5:00 Cutting');
    expect(slider.getAttribute('step')).toBe('0.3');
  });

  it('is not there without ops, and keeps the focus off its buttons', () => {
    show(oneSheet(sheetOf([], [])));
    const { container } = mount(() => <PlaybackBar />);
    expect(container.querySelector('.scrubber')).toBeNull();
    act(() => show(oneSheet(sheetOf([pierce()], [1]))));
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    button('Next Cut').dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
  });
});

describe('op labels', () => {
  const processes: Process[] = ['Plasma', 'Waterjet', 'Laser', 'Mill'];
  const z = (kind: 'RapidZ' | 'ZMove' | 'Ramp', toZ: number): ToolpathOp =>
    kind === 'RapidZ'
      ? { RapidZ: { to_z: toZ } }
      : kind === 'ZMove'
        ? { ZMove: { to_z: toZ, feed_mm_min: 300 } }
        : { Ramp: { seg: { Line: { to: { x: 0, y: 0 } } }, to_z: toZ, feed_mm_min: 300, kind: 'Profile' } };
  // Ops up to the one labelled, and its words for plasma, waterjet, laser and router (one text: the same for all).
  const cases: [string, ToolpathOp[], string | [string, string, string, string]][] = [
    ['off', ['TorchOff'], ['Torch Off', 'Jet Off', 'Laser Off', 'Tool Up']],
    ['on', [pierce()], ['Pierce', 'Pierce', 'Laser On', 'Start Cut']],
    ['mark on', [{ MarkOn: { at: { x: 0, y: 0 } } }], ['Marker On', 'Marker On', 'Engrave', 'Engrave']],
    ['mark off', ['MarkOff'], ['Marker Off', 'Marker Off', 'Done Engraving', 'Done Engraving']],
    ['a mark cut', [cut('Mark')], ['Marking', 'Marking', 'Engraving', 'Engraving']],
    ['a comment', [{ Comment: 'Plate (2 of 4)' }], 'Plate (2 of 4)'],
    ['a rapid', [{ Rapid: { to: { x: 0, y: 0 } } }], 'Rapid Move'],
    ['a pocket start', [pierce(4294967293)], 'Start Pocket'],
    ['a drill start', [pierce(4294967292)], 'Start Drill'],
    ['an engraving start', [pierce(4294967291)], 'Start Engraving'],
    ['a lead-in', [cut('LeadIn')], 'Lead-In'],
    ['a level tilt', [{ Tilt: { to_deg: 0, secs: 1 } }], 'Level the Head'],
    ['a tilt', [{ Tilt: { to_deg: -22.46, secs: 1 } }], 'Tilt 22.5°'],
    ['a tilted cut', [{ TiltCut: { seg: { Line: { to: { x: 0, y: 0 } } }, to_deg: 30, feed_mm_min: 900, kind: 'Loop' } }], 'Corner Loop, Tilt 30°'],
    ['a first rapid Z', [z('RapidZ', 5)], 'Raise Tool'],
    ['a rapid Z down', [z('RapidZ', 10), 'TorchOff', z('RapidZ', 5)], 'Lower Tool'],
    ['a first Z move', [z('ZMove', 5)], 'Plunge'],
    ['a Z move down', [z('Ramp', 2), z('ZMove', -1)], 'Plunge'],
    ['a Z move up', [z('ZMove', -1), z('ZMove', 5)], 'Lift'],
    ['a ramp down', [z('RapidZ', 5), z('Ramp', 1)], 'Ramping Down'],
    ['a ramp over a tab', [z('ZMove', -6), z('Ramp', -4)], 'Rising Over Tab'],
  ];
  it.each(cases)('%s', (_, ops, words) => {
    const expected = typeof words === 'string' ? processes.map(() => words) : words;
    expect(processes.map((p) => opLabel(ops, ops.length - 1, p))).toEqual(expected);
  });

  it('is "Done" past the last op', () => {
    expect(opLabel([cut()], 1, 'Plasma')).toBe('Done');
  });
});
