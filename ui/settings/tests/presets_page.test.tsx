import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { MachineProfile, MachineSummary, Process, ProcessPreset } from '../../app/forms';
import { initialAppState, useAppStore } from '../../app/app_store';
import { freshServices, machine } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { TooltipProvider } from '../../controls/buttons';
import { registerDialog, unregisterDialog, useDialogQueue } from '../../job/dialog_queue';
import { answerNext } from '../../job/tests/fixtures';
import { PresetsPage } from '../presets_page';

const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');
/** The recorded preset of an opened job, as a saved preset of the machine. */
const recorded = (machineId = 'shop-plasma', extra: Partial<ProcessPreset> = {}): ProcessPreset => ({
  ...JSON.parse(readFileSync(join(answers, 'opened_job.json'), 'utf8')).doc.preset,
  machine_id: machineId,
  ...extra,
});

let fake: FakeApi;
beforeEach(() => {
  fake = freshServices();
  useDialogQueue.setState({ queue: [] });
  Element.prototype.scrollIntoView = vi.fn();
});
afterEach(() => {
  cleanup();
  unregisterDialog('kerf-calibration');
  unregisterDialog('bevel-calibration');
  vi.restoreAllMocks();
});

const summary = (m: MachineProfile): MachineSummary => ({ id: m.id, name: m.name, controller: m.controller ?? '', process: m.process ?? 'Plasma' });

function setUp(presets: ProcessPreset[], m: MachineProfile = machine(), others: MachineProfile[] = []) {
  useAppStore.setState({
    ...initialAppState(),
    status: 'ready',
    admin: true,
    machine: m,
    machines: [m, ...others].map(summary),
    presets: presets.map((preset) => ({ preset })),
    screen: 'settings',
    settingsTab: 'presets',
  });
  render(
    <TooltipProvider>
      <PresetsPage />
    </TooltipProvider>,
  );
}

const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const textbox = (name: string) => screen.getByRole('textbox', { name }) as HTMLInputElement;
const heading = () => screen.getByRole('heading', { level: 1 }).textContent;
const items = () => [...document.querySelectorAll('.preset-item')].map((b) => b.querySelector('.preset-item__name')!.textContent);
const activeItem = () => document.querySelector('.preset-item--active .preset-item__name')?.textContent ?? null;
const itemButton = (name: string) => [...document.querySelectorAll<HTMLButtonElement>('.preset-item')].find((b) => b.querySelector('.preset-item__name')!.textContent === name)!;

function type(name: string, text: string) {
  const input = textbox(name);
  act(() => input.focus());
  fireEvent.change(input, { target: { value: text } });
  act(() => input.blur());
}

async function click(el: HTMLElement) {
  fireEvent.click(el);
  await settle();
}

const steel = (id: string, name: string, machineId = 'shop-plasma') => recorded(machineId, { id, name });

describe('the presets page', () => {
  it.each<[Process, string]>([
    ['Plasma', 'Amps'],
    ['Laser', 'Power'],
    ['Mill', 'Tool diameter'],
    ['Waterjet', 'Quality'],
  ])('a %s machine without presets offers a new preset of its process', async (process, main) => {
    setUp([], machine('m1', { process }));
    expect(screen.getByText('No presets yet.')).toBeTruthy();
    expect(button('Export Presets…').disabled).toBe(true);
    expect(button('Duplicate').disabled).toBe(true);
    await click(button('New'));
    expect(heading()).toBe('New Preset');
    expect(screen.getByText('Not saved yet')).toBeTruthy();
    expect(screen.getByRole(process === 'Waterjet' ? 'combobox' : 'textbox', { name: main })).toBeTruthy();
    expect(textbox('Material').value).toBe('');
  });

  it('shows only the machine presets; a fresh new preset leaves without asking', async () => {
    setUp([steel('a', 'Other machine', 'elsewhere'), steel('b', 'Mild 6'), steel('c', 'Mild 10')]);
    expect(items()).toEqual(['Mild 6', 'Mild 10']);
    expect(activeItem()).toBe('Mild 6');
    expect(document.querySelector('.preset-item__meta')!.textContent).toBe('Mild steel, 0.236 in, kerf 0 in');
    await click(button('New'));
    expect(activeItem()).toBeNull();
    await click(itemButton('Mild 10'));
    expect(useDialogQueue.getState().queue).toEqual([]);
    expect(textbox('Preset name').value).toBe('Mild 10');
  });

  it('asks before edits are dropped; Keep Editing keeps the selection and the edits', async () => {
    setUp([steel('b', 'Mild 6'), steel('c', 'Mild 10')]);
    type('Material', 'Stainless');
    fireEvent.click(itemButton('Mild 10'));
    const asked = await answerNext('confirm', false);
    expect(asked).toMatchObject({ title: 'Discard your changes?', message: "Mild 6 has changes that aren't saved.", confirm: 'Discard', cancel: 'Keep Editing' });
    await settle();
    expect(activeItem()).toBe('Mild 6');
    expect(textbox('Material').value).toBe('Stainless');
    fireEvent.click(itemButton('Mild 10'));
    await answerNext('confirm', true);
    await settle();
    expect(activeItem()).toBe('Mild 10');
    expect(textbox('Material').value).toBe('Mild steel');
  });

  it('duplicates the edits into a copy without asking; the list entry stays as saved', async () => {
    setUp([steel('b', 'Mild 6')]);
    type('Kerf width', '0.06');
    await click(button('Duplicate'));
    expect(useDialogQueue.getState().queue).toEqual([]);
    expect(heading()).toBe('Mild 6 copy');
    expect(screen.getByText('Not saved yet')).toBeTruthy();
    expect(textbox('Kerf width').value).toBe('0.06');
    expect(activeItem()).toBeNull();
    expect(useAppStore.getState().presets[0].preset).toEqual(steel('b', 'Mild 6'));
    expect(document.querySelector('.preset-item__meta')!.textContent).toBe('Mild steel, 0.236 in, kerf 0 in');
    // The copy asks by its own name before it goes.
    fireEvent.click(itemButton('Mild 6'));
    expect((await answerNext('confirm', false)).message).toBe("Mild 6 copy has changes that aren't saved.");
  });

  it('after a delete selects the first remaining preset of the same machine', async () => {
    setUp([steel('a', 'Other machine', 'elsewhere'), steel('b', 'Mild 6'), steel('c', 'Mild 10')]);
    fake.answer('delete_preset', { presets: [{ preset: steel('a', 'Other machine', 'elsewhere') }, { preset: steel('c', 'Mild 10') }], problems: [] });
    fireEvent.click(button('Delete'));
    const asked = await answerNext('confirm', true);
    expect(asked).toMatchObject({ title: 'Delete Mild 6?', danger: true, confirm: 'Delete', cancel: 'Cancel' });
    await settle();
    expect(fake.callsOf('delete_preset')).toEqual([{ id: 'b' }]);
    expect(items()).toEqual(['Mild 10']);
    expect(activeItem()).toBe('Mild 10');
    expect(textbox('Preset name').value).toBe('Mild 10');
  });

  it('saves a new preset and selects it from the fresh list', async () => {
    setUp([]);
    await click(button('New'));
    type('Material', 'Mild Steel');
    await click(button('Save'));
    expect(screen.getByRole('alert').textContent).toBe(
      'Enter the thickness, amps, kerf width, feed rate, pierce delay, lead-in length, part spacing, and edge margin first.',
    );
    expect(fake.callsOf('save_preset')).toEqual([]);
    for (const [name, text] of [
      ['Thickness', '1/4'],
      ['Amps', '45'],
      ['Kerf width', '0.06'],
      ['Feed rate', '80'],
      ['Pierce delay', '0.5'],
      ['lead-in length', '0.2'],
      ['Part spacing', '0.25'],
      ['Edge margin', '0.5'],
    ])
      type(name, text);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(textbox('Preset name').value).toBe('1/4 mild steel, 45 A');
    fake.answerWith('save_preset', (args) => {
      const saved = { ...(args.preset as ProcessPreset), id: 'quarter' };
      return { presets: { presets: [{ preset: saved }], problems: [] }, id: 'quarter' };
    });
    await click(button('Save'));
    const sent = fake.callsOf('save_preset')[0].preset as ProcessPreset;
    expect(sent).toMatchObject({ machine_id: 'shop-plasma', amps: 45, thickness_mm: 6.35, lead_in: { kind: 'Line', length_mm: 5.08, radius_mm: 5.08 } });
    expect(Object.keys(sent)).not.toContain('mill');
    expect(items()).toEqual(['1/4 mild steel, 45 A']);
    expect(activeItem()).toBe('1/4 mild steel, 45 A');
    expect(screen.getByText('quarter').className).toContain('mono-chip');
    expect(button('Save').disabled).toBe(true);
  });

  it('shows a refused save in the callout and keeps the edits', async () => {
    setUp([steel('b', 'Mild 6')]);
    type('Kerf width', '0.06');
    fake.fail('save_preset', { kind: 'invalid', message: 'Fix these settings first: Each bevel row needs its own angle.' });
    await click(button('Save'));
    expect(screen.getByRole('alert').textContent).toContain('Each bevel row needs its own angle.');
    expect(textbox('Kerf width').value).toBe('0.06');
    type('Kerf width', '0.07');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('lists the preset file problems above the list', () => {
    setUp([]);
    act(() => useAppStore.getState().setPresets({ presets: [], problems: ['b.json has the id of a.json, which Torvane used instead.'] }));
    expect(document.querySelector('.presets__list .callout--error')!.textContent).toBe('b.json has the id of a.json, which Torvane used instead.');
  });

  it('exports the ids of the machine presets to the chosen path', async () => {
    setUp([steel('a', 'Other', 'elsewhere'), steel('b', 'Mild 6'), steel('c', 'Mild 10')]);
    vi.spyOn(window, 'prompt').mockReturnValue('/home/shop/presets.json');
    await click(button('Export Presets…'));
    expect(fake.callsOf('export_presets')).toEqual([{ path: '/home/shop/presets.json', ids: ['b', 'c'] }]);
  });

  it('asks before an import, and keeps the selected entry among the imported ones', async () => {
    setUp([steel('b', 'Mild 6'), steel('c', 'Mild 10')]);
    await click(itemButton('Mild 10'));
    type('Material', 'Stainless');
    vi.spyOn(window, 'prompt').mockReturnValue('/home/shop/more.json');
    fake.answer('import_presets', {
      presets: { presets: [steel('n', 'New one'), steel('b', 'Mild 6'), steel('c', 'Mild 10')].map((preset) => ({ preset })), problems: [] },
      added: ['New one'],
      problems: [],
    });
    fireEvent.click(button('Import Presets or SheetCAM Tools…'));
    await answerNext('confirm', true);
    await settle();
    expect(fake.callsOf('import_presets')).toEqual([{ path: '/home/shop/more.json' }]);
    expect(items()).toEqual(['New one', 'Mild 6', 'Mild 10']);
    expect(activeItem()).toBe('Mild 10');
    expect(textbox('Material').value).toBe('Mild steel');
  });

  it('Ask AI asks first and, kept editing, opens nothing', async () => {
    setUp([steel('b', 'Mild 6')]);
    type('Material', 'Stainless');
    fireEvent.click(button('Ask AI'));
    await answerNext('confirm', false);
    await settle();
    expect(useDialogQueue.getState().queue).toEqual([]);
    expect(textbox('Material').value).toBe('Stainless');
  });

  it('runs the discard check before switching machines, then starts on the other machine', async () => {
    const other = machine('shop-two', { name: 'Second Table' });
    setUp([steel('b', 'Mild 6'), steel('z', 'Second first', 'shop-two')], machine(), [other]);
    fake.answer('switch_machine', { machine: other, machines: [summary(machine()), summary(other)] });
    type('Material', 'Stainless');
    const select = screen.getByRole('combobox', { name: 'Machine' });
    fireEvent.keyDown(select, { key: 'Enter' });
    await settle();
    fireEvent.click(await screen.findByRole('option', { name: /Second Table/ }));
    expect((await answerNext('confirm', true)).title).toBe('Discard your changes?');
    await settle();
    expect(fake.callsOf('switch_machine')).toEqual([{ id: 'shop-two' }]);
    expect(items()).toEqual(['Second first']);
    expect(activeItem()).toBe('Second first');
  });
});

describe('the preset editor', () => {
  const bevelMachine = () => machine('shop-plasma', { post: { ...machine().post, bevel: { max_tilt_deg: 45, tilt_speed_deg_s: 30 } } });

  it('adds bevel rows 30°, 45°, 60° and 60° again, from the feed', async () => {
    setUp([steel('b', 'Mild 6', 'shop-plasma')], { ...bevelMachine(), display_units: 'mm' });
    for (let i = 0; i < 4; i++) await click(button('Add Angle'));
    const values = (name: string) => screen.getAllByRole('textbox', { name }).map((i) => (i as HTMLInputElement).value);
    expect(values('Bevel angle')).toEqual(['30', '45', '60', '60']);
    expect(values('Bevel feed')).toEqual(['1732', '1414', '1000', '1000']);
  });

  it('takes a calibrated kerf unsaved, and a calibrated bevel row in place of its angle', async () => {
    registerDialog('kerf-calibration', () => null);
    registerDialog('bevel-calibration', () => null);
    const saved = steel('b', 'Mild 6');
    saved.bevel = [
      { angle_deg: 30, tilt_deg: 30, kerf_mm: 1, feed_mm_min: 1700, offset_mm: 0 },
      { angle_deg: 45, tilt_deg: 45, kerf_mm: 1, feed_mm_min: 1400, offset_mm: 0 },
    ];
    setUp([saved], { ...bevelMachine(), display_units: 'mm' });
    expect(button('Save').disabled).toBe(true);
    fireEvent.click(screen.getAllByRole('button', { name: /Calibrate from a Coupon/ })[0]);
    const props = await answerNext('kerf-calibration', { kerf_mm: 1.7 });
    expect(props).toEqual({ preset: saved, units: 'mm' });
    await settle();
    expect(textbox('Kerf width').value).toBe('1.7');
    expect(button('Save').disabled).toBe(false);
    const bevel = screen.getAllByRole('button', { name: /Calibrate from a Coupon/ }).at(-1)!;
    fireEvent.click(bevel);
    await answerNext('bevel-calibration', { row: { angle_deg: 45.004, tilt_deg: 47.5, kerf_mm: 1.9, feed_mm_min: 1300, offset_mm: 0.4 } });
    await settle();
    expect(screen.getAllByRole('textbox', { name: 'Bevel angle' }).map((i) => (i as HTMLInputElement).value)).toEqual(['30', '45.004']);
    expect(screen.getAllByRole('textbox', { name: 'Commanded tilt' }).map((i) => (i as HTMLInputElement).value)).toEqual(['30', '47.5']);
  });

  it('runs the discard check before a coupon job, which is made of the saved preset', async () => {
    registerDialog('kerf-calibration', () => null);
    const saved = steel('b', 'Mild 6');
    setUp([saved]);
    fake.answer('coupon_job', null);
    type('Kerf width', '0.07');
    fireEvent.click(screen.getByRole('button', { name: /Calibrate from a Coupon/ }));
    await answerNext('kerf-calibration', 'coupon');
    expect((await answerNext('confirm', true)).title).toBe('Discard your changes?');
    await settle();
    expect(fake.callsOf('coupon_job').map((a) => a.preset)).toEqual([saved]);
  });

  it('fails the calibration plainly while no dialog draws it', async () => {
    setUp([steel('b', 'Mild 6')]);
    await click(screen.getByRole('button', { name: /Calibrate from a Coupon/ }));
    expect(screen.getByRole('alert').textContent).toBe('No dialog draws "kerf-calibration".');
  });

  it('offers Copy To only for machines of the same process, and only while saved', async () => {
    const laser = machine('laser-1', { name: 'Laser', process: 'Laser' });
    const second = machine('plasma-2', { name: 'Second Plasma' });
    setUp([steel('b', 'Mild 6')], machine(), [laser, second]);
    fake.answer('copy_preset', { presets: { presets: [{ preset: steel('b', 'Mild 6') }, { preset: steel('b2', 'Mild 6', 'plasma-2') }], problems: [] }, replaced: null });
    fireEvent.keyDown(button('Copy To…'), { key: 'Enter' });
    const menu = await screen.findByRole('menu');
    expect(within(menu).getAllByRole('menuitem').map((i) => i.textContent)).toEqual(['Second Plasma']);
    await click(within(menu).getByRole('menuitem'));
    expect(fake.callsOf('copy_preset')).toEqual([{ id: 'b', machine: 'plasma-2' }]);
    type('Kerf width', '0.07');
    expect(button('Copy To…').disabled).toBe(true);
    expect(button('Copy To…').title).toBe('Save the preset first');
  });

  it('turns tabs on from the thickness, and engraving off with an empty depth', async () => {
    const mill = machine('router', { process: 'Mill', display_units: 'mm' });
    const p = (thickness_mm: number) =>
      recorded('router', {
        id: `m${thickness_mm}`,
        name: `Ply ${thickness_mm}`,
        process: 'Mill',
        thickness_mm,
        mill: { tool_diameter_mm: 6, spindle_rpm: 18000, plunge_mm_min: 500, step_down_mm: 2, tabs: null, engrave_depth_mm: null },
      });
    setUp([p(5), p(10)], mill);
    await click(screen.getByRole('switch', { name: 'Use Tabs' }));
    expect(['Tab width', 'Tab height', 'Tab spacing'].map((n) => textbox(n).value)).toEqual(['6', '2', '150']);
    await click(itemButton('Ply 10'));
    await answerNext('confirm', true);
    await settle();
    await click(screen.getByRole('switch', { name: 'Use Tabs' }));
    expect(textbox('Tab height').value).toBe('3');
    await click(screen.getByRole('switch', { name: 'Engrave Mark Layers' }));
    expect(textbox('Engraving depth').value).toBe('0.5');
    type('Engraving depth', '');
    expect(screen.getByRole('switch', { name: 'Engrave Mark Layers' }).getAttribute('aria-checked')).toBe('false');
    expect(screen.queryByRole('textbox', { name: 'Engraving depth' })).toBeNull();
  });

  it('with Advanced off hides heights, small holes and the lead-out of a controller-height machine, and keeps them on save', async () => {
    const saved = steel('b', 'Mild 6', 'shop-plasma');
    Object.assign(saved, {
      pierce_height_mm: 3.8,
      cut_height_mm: 1.5,
      lead_out: { kind: 'Line', length_mm: 2, radius_mm: 2 },
      small_holes: { max_size_mm: 20, feed_percent: 60, lead_in: { kind: 'Line', length_mm: 2, radius_mm: 2 }, lead_out: null },
      overcut_mm: 1,
      chain_blocks: false,
    });
    setUp([saved]);
    expect(screen.queryByRole('heading', { name: 'Torch Heights' })).toBeNull();
    expect(screen.queryByRole('heading', { name: 'Small Holes' })).toBeNull();
    expect(screen.queryByText('Lead-Out')).toBeNull();
    expect(screen.queryByRole('switch', { name: 'One Pierce per Block' })).toBeNull();
    fake.answerWith('save_preset', (args) => ({ presets: { presets: [{ preset: args.preset }], problems: [] }, id: 'b' }));
    type('Kerf width', '0.06');
    await click(button('Save'));
    expect(fake.callsOf('save_preset')[0].preset).toMatchObject({
      pierce_height_mm: 3.8,
      cut_height_mm: 1.5,
      lead_out: saved.lead_out,
      small_holes: saved.small_holes,
      overcut_mm: 1,
      chain_blocks: false,
    });
    act(() => useAppStore.getState().setAdvanced(true));
    expect(within(screen.getByRole('region', { name: 'Torch Heights' })).getByRole('textbox', { name: 'Pierce height' })).toBeTruthy();
    expect(screen.getByRole('switch', { name: 'Use Small-Hole Settings' }).getAttribute('aria-checked')).toBe('true');
  });
});
