import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StrictMode } from 'react';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { MachineList, MachineProfile, MachineSummary, PostFile } from '../../app/forms';
import { machineProcess } from '../../app/forms';
import { initialAppState, useAppStore } from '../../app/app_store';
import { freshServices } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { TooltipProvider } from '../../controls/buttons';
import { registerDialog, useDialogQueue } from '../../job/dialog_queue';
import { useResultStore } from '../../job/result_store';
import { useToastStore } from '../../job/toast_store';
import { answerNext } from '../../job/tests/fixtures';
import { MachinePage } from '../machine_page';
import { folderOkText } from '../machine/editor';
import { plasmaMachine, routerMachine } from './helpers';

const summary = (m: MachineProfile): MachineSummary => ({ id: m.id, name: m.name, controller: m.controller ?? '', process: machineProcess(m) });

/** The built-in profile the plasma machine was made from: same controller, marker codes and a post that moves Z. */
function plasmaTemplate(): MachineProfile {
  const m = plasmaMachine();
  return {
    ...m,
    id: 'linuxcnc-plasma',
    name: 'LinuxCNC Plasma',
    about: 'For LinuxCNC tables.',
    post: { ...m.post, marker_on: 'M08', marker_off: 'M09', before_mark: ['G4 P0.5'], after_mark: [] },
  };
}
const routerTemplate = (): MachineProfile => ({ ...routerMachine(), id: 'linuxcnc-router', name: 'LinuxCNC Router' });

let fake: FakeApi;
beforeEach(() => {
  fake = freshServices();
  const plasma = plasmaMachine();
  useAppStore.setState({
    ...initialAppState(),
    status: 'ready',
    admin: true,
    machine: plasma,
    machines: [summary(plasma), summary(routerMachine())],
    templates: [plasmaTemplate(), routerTemplate()],
  });
  useDialogQueue.setState({ queue: [] });
  useToastStore.setState({ toasts: [] });
  // The page asks these two dialogs; their own tests draw them.
  registerDialog('post-import', () => null);
  registerDialog('ai-setup', () => null);
  Element.prototype.scrollIntoView = vi.fn();
  Element.prototype.hasPointerCapture = vi.fn(() => false);
  Element.prototype.releasePointerCapture = vi.fn();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function mount(advanced = true) {
  useAppStore.setState({ advanced });
  render(
    <StrictMode>
      <TooltipProvider>
        <MachinePage />
      </TooltipProvider>
    </StrictMode>,
  );
}

// The page is long: finding by accessible role over all of it costs a few
// hundred milliseconds a time, so fields and buttons are found by their names.
const app = () => useAppStore.getState();
function button(name: string): HTMLButtonElement {
  const found = [...document.querySelectorAll('button')].find((b) => (b.getAttribute('aria-label') ?? b.textContent?.trim()) === name);
  if (!found) throw new Error(`no button ${name}`);
  return found;
}
function field(name: string): HTMLInputElement {
  const found = document.querySelector<HTMLInputElement>(`input[aria-label="${name}"]`);
  if (!found) throw new Error(`no field ${name}`);
  return found;
}
/** The switch whose label reads the name. */
function switchNamed(name: string): HTMLElement {
  const label = [...document.querySelectorAll('label')].find((l) => l.textContent === name);
  const found = label && document.getElementById(label.htmlFor);
  if (!found) throw new Error(`no switch ${name}`);
  return found;
}
/** Types into the field as a user does: focus, the text, leaving it. */
function typeInto(name: string, text: string) {
  const input = field(name);
  act(() => input.focus());
  fireEvent.change(input, { target: { value: text } });
  act(() => input.blur());
}
const saveDisabled = () => button('Save').disabled;
const heading = () => screen.getByRole('heading', { level: 1 }).textContent;
const toasts = () => useToastStore.getState().toasts.map((t) => [t.kind, t.title, t.detail]);
const click = (name: string) => act(async () => fireEvent.click(button(name)));
const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
  });

async function pick(select: string, option: string) {
  await act(async () => fireEvent.keyDown(screen.getByRole('combobox', { name: select }), { key: 'Enter' }));
  const item = await screen.findByRole('option', { name: new RegExp(`^${option}`) });
  await act(async () => fireEvent.keyDown(item, { key: 'Enter' }));
}

/** The machine the next save_machine call is given. */
function savedMachine(): MachineProfile {
  const calls = fake.callsOf('save_machine');
  return calls[calls.length - 1].machine as MachineProfile;
}

describe('the changed flag', () => {
  /** Types each field's new text, then its old one: Save comes on, then goes off again. */
  function editAndRestore(fields: [string, string, string][]) {
    for (const [name, changed, back] of fields) {
      typeInto(name, changed);
      expect([name, saveDisabled()]).toEqual([name, false]);
      typeInto(name, back);
      expect([name, saveDisabled()]).toEqual([name, true]);
    }
  }

  it('is cleared again when every field is put back by hand', async () => {
    mount(false);
    expect(saveDisabled()).toBe(true);
    editAndRestore([
      ['Machine name', 'Plasma B', 'Plasma A'],
      ['Bed X travel', '2500', '3000'],
      ['Bed Y travel', '0', '1500'],
      ['Table folder', '/mnt/table', ''],
      ['Stock size name', 'Half sheet', 'Full sheet'],
      ['Stock width', '1500', '3000'],
      ['Stock length', '750', '1500'],
    ]);
    for (const name of ['Slow Down at Corners', 'This Table Has a Plate Marker']) {
      for (let i = 0; i < 2; i++) await act(async () => fireEvent.click(switchNamed(name)));
      expect([name, saveDisabled()]).toEqual([name, true]);
    }
    const units = within(document.querySelector<HTMLElement>('[aria-label="Display units"]')!);
    await act(async () => fireEvent.click(units.getByText('Inches')));
    expect(saveDisabled()).toBe(false);
    await act(async () => fireEvent.click(units.getByText('Millimeters')));
    await click('Add Offcut Size');
    await click('Add Size');
    expect(saveDisabled()).toBe(false);
    for (const b of [...document.querySelectorAll<HTMLElement>('[aria-label="Remove This Size"]')].slice(1)) await act(async () => fireEvent.click(b));
    expect([saveDisabled(), button('Revert').disabled]).toEqual([true, true]);
  });

  it('is cleared again when the Advanced fields are put back by hand', () => {
    mount();
    editAndRestore([
      ['Controller', 'Mach3', 'LinuxCNC'],
      ['Clearance from earlier cuts', '0', '12.7'],
      ['Layers to mark', 'MARK', 'MARK, ETCH'],
      ['Layers to skip', 'DIM,TEXT', 'DIM, TEXT, NOTES'],
      ['Rapid speed', '15000', '20000'],
      ['Height sensing time', '0', '1.5'],
    ]);
  });

  it('holds in inches: a bed length typed back is the same value', () => {
    useAppStore.setState({ machine: { ...plasmaMachine(), display_units: 'in', bed_mm: { x: 1219.2, y: 2438.4 } } });
    mount();
    typeInto('Bed X travel', '50');
    expect(saveDisabled()).toBe(false);
    typeInto('Bed X travel', '48');
    expect(saveDisabled()).toBe(true);
  });

  it('Revert puts the machine in use back', () => {
    mount();
    typeInto('Machine name', 'Renamed');
    expect(heading()).toBe('Renamed');
    fireEvent.click(button('Revert'));
    expect([heading(), saveDisabled()]).toEqual(['Plasma A', true]);
  });
});

describe('save', () => {
  it('saves the working copy, takes the answer as the machine in use and clears the last G-code', async () => {
    const clear = vi.spyOn(useResultStore.getState(), 'clear');
    fake.answerWith('save_machine', (args) => ({ ...(args.machine as MachineProfile), id: 'plasma-b' }));
    mount();
    typeInto('Machine name', 'Plasma B');
    typeInto('Layers to skip', 'a, , b ,c');
    await click('Save');
    expect(savedMachine().name).toBe('Plasma B');
    expect(savedMachine().ignore_layers).toEqual(['a', 'b', 'c']);
    expect([app().machine?.id, app().machines.map((m) => m.name)]).toEqual(['plasma-b', ['Plasma A', 'Router B', 'Plasma B']]);
    expect(toasts()).toEqual([['success', 'Machine Saved', null]]);
    expect(clear).toHaveBeenCalled();
    expect(saveDisabled()).toBe(true);
  });

  it('shows the native answer to a failed save and keeps the edits; the next edit clears it', async () => {
    const message = 'Fix these settings first: The bed X travel must be more than 0.';
    fake.fail('save_machine', { kind: 'invalid', message });
    mount();
    typeInto('Bed X travel', '0');
    await click('Save');
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect([app().machine?.bed_mm.x, saveDisabled()]).toEqual([3000, false]);
    typeInto('Bed X travel', '2000');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('allows a stock size bigger than the bed, with a warning', async () => {
    const inch = 25.4;
    useAppStore.setState({
      machine: {
        ...plasmaMachine(),
        display_units: 'in',
        bed_mm: { x: 48 * inch, y: 96 * inch },
        stock_sizes: [{ name: '60 x 120 in', w_mm: 60 * inch, l_mm: 120 * inch }],
      },
    });
    fake.answerWith('save_machine', (args) => args.machine);
    mount();
    expect(screen.getByText('60 x 120 in is bigger than the bed. Change it to a size that fits, or remove it.')).toBeTruthy();
    typeInto('Machine name', 'Big Sheets');
    await click('Save');
    expect(savedMachine().stock_sizes).toHaveLength(1);
    expect(toasts()).toEqual([['success', 'Machine Saved', null]]);
  });
});

describe('the machines', () => {
  const switched = (m: MachineProfile): MachineList => ({ machine: m, machines: [summary(plasmaMachine()), summary(m)] });

  it('switching to the machine in use does nothing; with changes it asks first, and Keep Editing keeps both', async () => {
    fake.answer('switch_machine', switched(routerMachine()));
    mount();
    typeInto('Machine name', 'Edited');
    await pick('Machine', 'Router B');
    expect(await answerNext('confirm', false)).toEqual({
      title: 'Discard your changes?',
      message: "Edited has changes that aren't saved.",
      confirm: 'Discard',
      cancel: 'Keep Editing',
    });
    await settle();
    expect([fake.callsOf('switch_machine'), heading(), app().machine?.id]).toEqual([[], 'Edited', 'plasma-a']);

    await pick('Machine', 'Router B');
    await answerNext('confirm', true);
    await settle();
    expect(fake.callsOf('switch_machine')).toEqual([{ id: 'router-b' }]);
    expect([heading(), saveDisabled(), app().machine?.id]).toEqual(['Router B', true, 'router-b']);
  });

  it('removing the machine in use switches to the first other one, then removes it', async () => {
    fake.answer('switch_machine', switched(routerMachine())).answer('remove_machine', [summary(routerMachine())]);
    mount();
    await click('Remove Plasma A');
    const asked = await answerNext('confirm', true);
    expect(asked).toMatchObject({
      title: 'Remove Plasma A?',
      message: 'Torvane switches to Router B. The settings of Plasma A move to a backup file in the data folder.',
      danger: true,
    });
    await settle();
    expect(fake.calls.map((c) => [c.command, c.args])).toEqual([
      ['switch_machine', { id: 'router-b' }],
      ['remove_machine', { id: 'plasma-a' }],
    ]);
    expect([heading(), app().machines.map((m) => m.id)]).toEqual(['Router B', ['router-b']]);
    expect(screen.queryByRole('button', { name: /^Remove (Plasma|Router)/ })).toBeNull();
    expect(toasts()).toEqual([['success', 'Machine Removed', null]]);
  });

  it('a failed switch before removing leaves the machine in place', async () => {
    fake.fail('switch_machine', { kind: 'io', message: 'The data folder is read-only.' });
    mount();
    await click('Remove Plasma A');
    await answerNext('confirm', true);
    await settle();
    expect(fake.callsOf('remove_machine')).toEqual([]);
    expect(toasts()).toEqual([['error', "Couldn't Switch Machines", 'The data folder is read-only.']]);
  });

  it('adds a machine from a built-in profile: the select is off, Revert reads Cancel, the machine select shows New Machine', async () => {
    const added = { ...routerTemplate(), id: 'linuxcnc-router-2' };
    fake.answer('add_machine', { machine: added, machines: [summary(plasmaMachine()), summary(routerMachine()), summary(added)] });
    mount();
    await pick('Add a machine', 'LinuxCNC Router');
    expect(heading()).toBe('LinuxCNC Router');
    expect((screen.getByRole('combobox', { name: 'Add a machine' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole('combobox', { name: 'Machine' }).textContent).toBe('New Machine');
    expect([button('Cancel').disabled, saveDisabled()]).toEqual([false, false]);
    expect(screen.getByRole('button', { name: 'Set Up With AI…' })).toBeTruthy();

    await click('Save');
    expect((fake.callsOf('add_machine')[0].machine as MachineProfile).id).toBe('');
    expect([app().machine?.id, app().machines.length, heading()]).toEqual(['linuxcnc-router-2', 3, 'LinuxCNC Router']);
    expect(toasts()).toEqual([['success', 'Machine Added', 'LinuxCNC Router']]);
    expect(button('Revert').disabled).toBe(true);
  });

  it('Cancel abandons a machine being added', async () => {
    mount();
    await pick('Add a machine', 'LinuxCNC Router');
    fireEvent.click(button('Cancel'));
    expect([heading(), button('Revert').disabled]).toEqual(['Plasma A', true]);
  });

  it('an edit made elsewhere replaces an untouched working copy, never an edited one', async () => {
    mount();
    act(() => app().setMachine({ ...plasmaMachine(), name: 'Synced Name' }));
    expect([heading(), saveDisabled()]).toEqual(['Synced Name', true]);
    typeInto('Machine name', 'Mine');
    act(() => app().setMachine({ ...plasmaMachine(), name: 'Synced Again' }));
    expect([heading(), saveDisabled()]).toEqual(['Mine', false]);
    typeInto('Machine name', 'Synced Again');
    expect(saveDisabled()).toBe(true);
  });

  it('with no machine and no built-in profile shows only the error', () => {
    useAppStore.setState({ machine: null, templates: [] });
    mount();
    expect(screen.getByRole('alert').textContent).toBe('No machine template is available.');
    expect(screen.queryByRole('button', { name: 'Save' })).toBeNull();
  });
});

describe('the fields', () => {
  it('corner slowdown starts at 0.2 in on a machine in inches and 5 mm in millimetres', async () => {
    for (const [units, mm] of [['in', 5.08], ['mm', 5]] as const) {
      useAppStore.setState({ machine: { ...plasmaMachine(), display_units: units } });
      fake.answerWith('save_machine', (args) => args.machine);
      mount();
      await act(async () => fireEvent.click(screen.getByRole('switch', { name: 'Slow Down at Corners' })));
      expect((screen.getByRole('textbox', { name: 'Corner slowdown distance' }) as HTMLInputElement).value).toBe(units === 'in' ? '0.2' : '5');
      await click('Save');
      expect(savedMachine().corner_slowdown).toEqual({ angle_deg: 45, feed_share: 0.5, distance_mm: mm });
      cleanup();
    }
  });

  it('Smallest Piece shows 90 % when the record has none and refuses 49 and 101', async () => {
    useAppStore.setState({ machine: { ...plasmaMachine(), offcut_sizes: [{ name: 'Laser', w_mm: 1219.2, l_mm: 1828.8 }] } });
    fake.answerWith('save_machine', (args) => args.machine);
    mount();
    const field = () => screen.getByRole('textbox', { name: 'Smallest offcut' }) as HTMLInputElement;
    expect(field().value).toBe('90');
    for (const refused of ['49', '101', '95.5']) {
      typeInto('Smallest offcut', refused);
      expect([refused, field().getAttribute('aria-invalid'), saveDisabled()]).toEqual([refused, 'true', true]);
    }
    typeInto('Smallest offcut', '95');
    await click('Save');
    expect(savedMachine().offcut_smallest).toBe(0.95);
  });

  it('the plate-marker switch shows with marker codes only; switched on it takes the profile codes', async () => {
    fake.answerWith('save_machine', (args) => args.machine);
    useAppStore.setState({ templates: [] });
    mount();
    expect(screen.getByText('Set the marker codes under Post, in Advanced.')).toBeTruthy();
    expect(screen.queryByRole('switch', { name: 'This Table Has a Plate Marker' })).toBeNull();
    cleanup();

    useAppStore.setState({ templates: [plasmaTemplate()] });
    mount();
    const marker = screen.getByRole('switch', { name: 'This Table Has a Plate Marker' });
    expect(marker.getAttribute('aria-checked')).toBe('false');
    await act(async () => fireEvent.click(marker));
    expect(screen.getByRole('textbox', { name: 'Mark speed' })).toBeTruthy();
    await click('Save');
    const post = savedMachine().post;
    expect([post.marker_on, post.marker_off, post.before_mark, post.after_mark]).toEqual(['M08', 'M09', ['G4 P0.5'], []]);
  });

  it('Test Folder shows the ok text, or the native error as it came', async () => {
    fake.answer('test_folder', null);
    mount();
    expect(button('Test Folder').disabled).toBe(true);
    typeInto('Table folder', '/mnt/table');
    await click('Test Folder');
    expect(fake.callsOf('test_folder')).toEqual([{ path: '/mnt/table' }]);
    expect(screen.getByRole('status').textContent).toBe(folderOkText);
    typeInto('Table folder', '/mnt/gone');
    expect(screen.queryByRole('status')).toBeNull();
    fake.fail('test_folder', { kind: 'io', message: "Can't write to /mnt/gone: No such file or directory" });
    await click('Test Folder');
    expect(screen.getByRole('status').textContent).toBe("Can't write to /mnt/gone: No such file or directory");
  });

  it('Browse stores the folder picked', async () => {
    vi.spyOn(window, 'prompt').mockReturnValue('/srv/table');
    mount();
    await click('Browse');
    expect((screen.getByRole('textbox', { name: 'Table folder' }) as HTMLInputElement).value).toBe('/srv/table');
  });

  it('the milled layer table of a router stores an empty depth as none', async () => {
    useAppStore.setState({ machine: routerMachine() });
    fake.answerWith('save_machine', (args) => args.machine);
    mount();
    expect(screen.getAllByRole('textbox', { name: 'Layer depth' }).map((i) => (i as HTMLInputElement).placeholder)).toEqual(['Per Part', 'Through']);
    const depth = screen.getAllByRole('textbox', { name: 'Layer depth' })[0];
    act(() => depth.focus());
    fireEvent.change(depth, { target: { value: '' } });
    act(() => depth.blur());
    await click('Add Milled Layer');
    await click('Save');
    expect(savedMachine().milled_layers).toEqual([
      { layer: 'POCKET', kind: 'Pocket' },
      { layer: 'DRILL', kind: 'Drill' },
      { layer: '', kind: 'Pocket' },
    ]);
  });

  it('without Advanced shows the heights of a router and no controller, layer rules or post', () => {
    useAppStore.setState({ machine: routerMachine() });
    mount(false);
    const titles = [...document.querySelectorAll('h2')].map((h) => h.textContent);
    expect(titles).toEqual(['Machines', 'Machine', 'Table Folder', 'Stock Sizes', 'Heights']);
  });
});

describe('profiles and post files', () => {
  it('Load Profile takes the profile post, controller and notes, and asks first', async () => {
    mount();
    await pick('Load a controller profile', 'LinuxCNC Plasma');
    expect(await answerNext('confirm', true)).toMatchObject({ title: 'Use the LinuxCNC Plasma profile?', confirm: 'Use Profile' });
    await settle();
    expect(screen.getByText('For LinuxCNC tables.')).toBeTruthy();
    expect(screen.getByRole('switch', { name: 'This Table Has a Plate Marker' }).getAttribute('aria-checked')).toBe('true');
    expect(saveDisabled()).toBe(false);
  });

  it('imports a post: the dialog shows what was found, and the settings found are merged in', async () => {
    vi.spyOn(window, 'prompt').mockReturnValue('/posts/thc.scpost');
    const found: PostFile = { name: 'THC', file_name: 'thc.scpost', config: { ...plasmaMachine().post, torch_on: 'M07' }, notes: [], problems: [] };
    fake.answer('read_post_file', found).answerWith('save_machine', (args) => args.machine);
    mount();
    await click('Import Post');
    const shown = await answerNext('post-import', true);
    expect([shown.found, shown.current.torch_on]).toEqual([found, 'M3']);
    await settle();
    expect(fake.callsOf('read_post_file')).toEqual([{ path: '/posts/thc.scpost' }]);
    expect(toasts()).toEqual([['info', 'Post Settings Loaded', 'Check them in the sample file, then Save.']]);
    await click('Save');
    expect(savedMachine().post.torch_on).toBe('M07');
  });

  it('a post that cannot be read is an error toast', async () => {
    vi.spyOn(window, 'prompt').mockReturnValue('/posts/bad.scpost');
    fake.fail('read_post_file', { kind: 'invalid', message: 'Not a post file.' });
    mount();
    await click('Import Post');
    await settle();
    expect(toasts()).toEqual([['error', "Couldn't Import the Post", 'Not a post file.']]);
  });

  it('exports the post under the machine id', async () => {
    const prompt = vi.spyOn(window, 'prompt').mockReturnValue('/tmp/plasma-a-post.json');
    fake.answer('export_post', null);
    mount();
    await click('Export Post');
    await settle();
    expect(prompt.mock.calls[0][1]).toBe('plasma-a-post.json');
    expect(fake.callsOf('export_post')).toEqual([{ path: '/tmp/plasma-a-post.json', post: plasmaMachine().post }]);
    expect(toasts()).toEqual([['success', 'Post Exported', '/tmp/plasma-a-post.json']]);
  });

  it('Change With AI gives the working copy as the base and loads the machine it answers', async () => {
    mount();
    typeInto('Machine name', 'Before AI');
    await click('Change With AI…');
    const asked = await answerNext('ai-setup', { machine: { ...plasmaMachine(), name: 'From AI' }, presets: [], asNew: false });
    expect([asked.scope, asked.base?.name, asked.other]).toEqual(['change', 'Before AI', { kind: 'add' }]);
    await settle();
    expect([heading(), saveDisabled()]).toEqual(['From AI', false]);
    expect(toasts()).toEqual([['info', 'Changes Loaded', 'Check them, then Save.']]);
  });
});
