import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';

import type { AiAnswer, MachineProfile, ProcessPreset, Scope } from '../../app/forms';
import { nativeMachine } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { machine } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { dialogs, unregisterDialog, useDialogQueue, type AiOffer } from '../../job/dialog_queue';
import { useToastStore } from '../../job/toast_store';
import { freshDialogState, host } from './host';
import { registerAiSetupDialog } from '../ai_setup/register';
// Loaded up front: the dialog's own chunk, which its first mount would load, is then there at once.
import '../ai_setup/ai_setup_dialog';
import { changedMachineKeys, machineField, machineFields, takeMachineFields } from '../ai_setup/machine_fields';
import { machineFacts } from '../ai_setup/setup_texts';

const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');
const recorded = <T,>(name: string): T => JSON.parse(readFileSync(join(answers, name), 'utf8')) as T;
const usable = () => recorded<AiAnswer>('settings_ai_answer.json');
const template = recorded<MachineProfile>('machine_profile_plasma.json');

let fake: FakeApi;
let copied: string[];
beforeEach(() => {
  fake = freshDialogState();
  registerAiSetupDialog();
  fake.answer('ai_prompt', 'Help me set up my plasma table.').answer('sample_gcode', { gcode: 'G20', problems: [] });
  copied = [];
  vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText: async (text: string) => void copied.push(text) } });
});
afterEach(() => {
  cleanup();
  unregisterDialog('ai-setup');
  vi.unstubAllGlobals();
});

const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const description = () => screen.getByRole('dialog').querySelector('.modal__desc')!.textContent;
const toasts = () => useToastStore.getState().toasts.map((t) => [t.kind, t.title, t.detail]);
const replyBox = () => screen.getByRole('textbox', { name: "The assistant's reply" }) as HTMLTextAreaElement;

async function open(scope: Scope, base: MachineProfile | null = null, other: AiOffer = null) {
  host();
  const answer = dialogs.aiSetup(scope, base, other);
  await screen.findByRole('dialog');
  // Wrapped: an async function would wait for the answer it returns.
  return { answer };
}

/** From the prompt step to the reply step, then a reply checked. */
async function check(reply = 'Here is the file: {"torvane_setup": 1}') {
  fireEvent.click(button('I Have a Reply'));
  fireEvent.change(replyBox(), { target: { value: reply } });
  await act(async () => fireEvent.click(button('Check Reply')));
}

const preset = (extra: Partial<ProcessPreset> = {}): ProcessPreset => ({ ...usable().answer!.presets[0].preset, machine_id: 'shop-plasma', ...extra });
const answerOf = (extra: Partial<NonNullable<AiAnswer['answer']>>): AiAnswer => ({
  answer: { machine: null, presets: [], left_out: [], check: [], sources: [], ...extra },
  problems: [],
  fix_request: null,
  other_machine: null,
});

describe('machine fields', () => {
  it('lists exactly the rows an edit of the template changes, in table order', () => {
    expect(machineFields).toHaveLength(24);
    expect(changedMachineKeys(template, structuredClone(template))).toEqual([]);
    const edited: MachineProfile = {
      ...template,
      rapid_mm_min: 15000,
      corner_slowdown: { angle_deg: 30, feed_share: 0.5, distance_mm: 5 },
      post: { ...template.post, footer: ['M5', 'M30'], line_numbers: 10, safe_height_mm: 0 },
    };
    // A post field written at the default the template leaves out is no change.
    edited.post.z_zero = 'StockTop';
    expect(changedMachineKeys(template, edited)).toEqual(['corners', 'rapid', 'format', 'footer']);
    const units = 'mm';
    expect(['corners', 'format', 'footer'].map((k) => machineField(k as 'corners').text(edited, units))).toEqual([
      'Turns over 30° at 50% feed for 5 mm',
      'Millimeters, 3 decimals, Incremental arcs, N every 10, Windows endings, ( comments ), F when it changes',
      'M5 · M30',
    ]);
    expect(machineField('corners').text(template, units)).toBe('Off');
    expect(machineField('at_cut_end').label('Waterjet')).toBe('Before Jet Off and After Cut');
    expect(machineField('heights').text({ ...template, post: { ...template.post, heights: 'Program', safe_height_mm: 12.7 } }, 'in')).toBe(
      'The file moves Z, safe height 0.5 in, touch off 0 in/min up to 0 in down, switch 0 in',
    );
  });

  it('takes rows from one machine into a copy of another; an absent corner slowdown or bevel comes over as null', () => {
    const mine: MachineProfile = {
      ...template,
      corner_slowdown: { angle_deg: 30, feed_share: 0.5, distance_mm: 5 },
      milled_layers: [{ layer: 'HOLES', kind: 'Drill' }],
      post: { ...template.post, bevel: { max_tilt_deg: 45, tilt_speed_deg_s: 30 } },
    };
    const theirs: MachineProfile = { ...template, name: 'From the assistant', rapid_mm_min: 9000 };
    const taken = takeMachineFields(mine, theirs, ['corners', 'milled_layers', 'bevel', 'name']);
    expect(taken.corner_slowdown).toBeNull();
    expect(taken.milled_layers).toEqual([]);
    expect(taken.post.bevel).toBeNull();
    expect([taken.name, taken.rapid_mm_min]).toEqual(['From the assistant', template.rapid_mm_min]);
    // The receiving machine is left as it was, its post too.
    expect(mine.post.bevel).toEqual({ max_tilt_deg: 45, tilt_speed_deg_s: 30 });
    expect(changedMachineKeys(taken, theirs)).toEqual(['rapid']);
    const sent = nativeMachine(taken);
    expect(['corner_slowdown' in sent, 'bevel' in sent.post]).toEqual([false, false]);
  });

  it('states the facts of a mill and of a plasma table', () => {
    const mill: MachineProfile = {
      ...recorded<MachineProfile>('machine_profile_router.json'),
      post: { ...template.post, header: ['G21', 'm03 s18000'], footer: ['M30'], safe_height_mm: 10, z_zero: 'Table' },
    };
    const text = (m: MachineProfile) => machineFacts(m, 'mm').map((f) => `${f.label}: ${f.value.map((v) => v.text).join('')}`);
    expect(text(mill).slice(3)).toEqual([
      'Spindle On and Off: m03 s18000 / Not in the footer',
      'Clearance Height: 10 mm',
      'Z Zero: The table',
      'File Type: .nc in millimeters',
    ]);
    expect(text(template).slice(3, 6)).toEqual(['Torch Heights: Set by the controller', 'Torch On and Off: M3 / M5', 'Plate Marker: None']);
  });
});

describe('AI setup dialog: prompt and reply', () => {
  it('copies the prompt and goes on to the reply, which is checked natively as it was pasted', async () => {
    fake.answer('ai_read', usable());
    const { answer } = await open('presets');
    expect(screen.getByRole('dialog', { name: 'Presets From AI' })).toBeTruthy();
    expect(description()).toBe(
      'Paste this prompt into your AI assistant, such as ChatGPT, Claude or Gemini. It asks what you need, looks up the cut charts and writes new presets or changes to yours, even just one.',
    );
    await waitFor(() => expect((screen.getByRole('textbox', { name: 'Prompt' }) as HTMLTextAreaElement).value).toBe('Help me set up my plasma table.'));
    // Asked once per mount (twice under StrictMode), always for the machine in use.
    expect(new Set(fake.callsOf('ai_prompt').map((a) => JSON.stringify(a)))).toEqual(new Set(['{"scope":"presets","base":null}']));
    await act(async () => fireEvent.click(button('Copy Prompt')));
    expect(copied).toEqual(['Help me set up my plasma table.']);
    expect(toasts()).toEqual([['success', 'Prompt Copied', null]]);

    // A reply of spaces can't be checked.
    fireEvent.change(replyBox(), { target: { value: '   \n ' } });
    expect(button('Check Reply').disabled).toBe(true);
    const reply = '```json\n{"torvane_setup": 1}\n```';
    fireEvent.change(replyBox(), { target: { value: reply } });
    await act(async () => fireEvent.click(button('Check Reply')));
    expect(fake.callsOf('ai_read')).toEqual([{ scope: 'presets', text: reply, base: null }]);
    await screen.findByRole('table');
    fireEvent.click(button('Cancel'));
    expect(await answer).toBeNull();
  });

  it('after a prompt failure toasts, keeps Copy disabled and still reaches the reply', async () => {
    fake.fail('ai_prompt', { kind: 'io', message: 'The templates are missing.' });
    await open('everything', machine());
    await waitFor(() => expect(toasts()).toEqual([['error', "Couldn't Write the Prompt", 'The templates are missing.']]));
    expect(button('Copy Prompt').disabled).toBe(true);
    fireEvent.click(button('I Have a Reply'));
    expect(description()).toBe("Paste the assistant's whole reply. Torvane finds the file in it and checks it before anything changes.");
    expect(replyBox().rows).toBe(12);
  });

  it('shows eight of nine problems and one line for the rest; the fix request empties the reply for the next', async () => {
    const problems = Array.from({ length: 9 }, (_, i) => `Problem ${i + 1}.`);
    fake.answer('ai_read', { answer: null, problems, fix_request: "Torvane couldn't use the file yet. Fix these", other_machine: null });
    await open('change', machine());
    await check();
    const callout = document.querySelector('.ai-problems')!;
    expect(callout.querySelector('p')!.textContent).toBe('9 things to fix before Torvane can use it:');
    const items = [...callout.querySelectorAll('li')].map((li) => li.textContent);
    expect(items).toHaveLength(9);
    expect(items.slice(7)).toEqual(['Problem 8.', 'And 1 more, all in the fix request.']);
    await act(async () => fireEvent.click(button('Copy Fix Request')));
    expect(copied).toEqual(["Torvane couldn't use the file yet. Fix these"]);
    expect(replyBox().value).toBe('');
    expect(document.activeElement).toBe(replyBox());
  });

  it('copies through a hidden text area in the dialog when the clipboard refuses, else says how to copy', async () => {
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText: async () => Promise.reject(new Error('denied')) } });
    const seen: string[] = [];
    let works = true;
    document.execCommand = vi.fn(() => {
      const area = document.activeElement as HTMLTextAreaElement;
      seen.push(`${area.className} in dialog: ${!!area.closest('[role=dialog]')}: ${area.value}`);
      return works;
    });
    await open('presets');
    await waitFor(() => expect(button('Copy Prompt').disabled).toBe(false));
    works = false;
    await act(async () => fireEvent.click(button('Copy Prompt')));
    expect(toasts()).toEqual([['error', "Couldn't Copy", 'Select the text and copy it with Ctrl+C, or Cmd+C on a Mac.']]);
    expect(screen.getByRole('textbox', { name: 'Prompt' })).toBeTruthy();
    works = true;
    await act(async () => fireEvent.click(button('Copy Prompt')));
    expect(seen).toEqual(Array(2).fill('ai-copy in dialog: true: Help me set up my plasma table.'));
    expect(document.querySelector('.ai-copy')).toBeNull();
    expect(replyBox()).toBeTruthy();
  });

  it('reads an opened file, and toasts a read that fails with nothing else changed', async () => {
    fake.answer('ai_read_file', usable());
    vi.stubGlobal('prompt', () => '/home/shop/setup.json');
    await open('presets');
    fireEvent.click(button('I Have a Reply'));
    await act(async () => fireEvent.click(button('Open File…')));
    expect(fake.callsOf('ai_read_file')).toEqual([{ scope: 'presets', path: '/home/shop/setup.json', base: null }]);
    await screen.findByRole('table');

    fake.fail('ai_read', { kind: 'invalid', message: 'The answer is too long to be a setup file.' });
    fireEvent.click(button('Back'));
    fireEvent.change(replyBox(), { target: { value: 'x' } });
    await act(async () => fireEvent.click(button('Check Reply')));
    expect(toasts().at(-1)).toEqual(['error', "Couldn't Check the Reply", 'The answer is too long to be a setup file.']);
    expect(replyBox().value).toBe('x');
    expect(button('Check Reply').disabled).toBe(false);
  });
});

describe('AI setup dialog: another kind of machine', () => {
  const waterjet = (base: MachineProfile | null): AiAnswer => ({ answer: null, problems: [], fix_request: null, other_machine: { process: 'Waterjet', base } });
  const note = () => document.querySelector('.ai-other p')!.textContent;

  it('names the saved machine of that process in the presets scope, and goes back to choose it when offered', async () => {
    useAppStore.setState({
      machines: [
        { id: 'shop-plasma', name: 'Shop Plasma', controller: 'Mach3', process: 'Plasma' },
        { id: 'jet', name: 'Jet Cell', controller: 'Flow', process: 'Waterjet' },
      ],
    });
    fake.answer('ai_read', waterjet(null));
    await open('presets');
    await check();
    expect(note()).toBe('This file is for a waterjet, but this machine is a plasma table. Switch to Jet Cell to add its presets.');
    cleanup();
    useDialogQueue.setState({ queue: [] });

    const { answer } = await open('presets', null, { kind: 'choose' });
    await check();
    expect(note()).toBe('This file is for a waterjet, but you chose a plasma table. Switch to Jet Cell to add its presets.');
    fireEvent.click(button('Go Back and Choose Waterjet'));
    expect(await answer).toEqual({ choose: 'Waterjet' });
  });

  it('reads the recorded answer for a laser; without a saved one, says where to add it', async () => {
    fake.answer('ai_read', recorded<AiAnswer>('settings_ai_answer_other_machine.json'));
    await open('presets');
    await check();
    expect(note()).toBe('This file is for a laser cutter, but this machine is a plasma table. Add a laser cutter in Settings > Machine first.');
    expect(screen.queryByRole('button', { name: 'Add as a New Machine' })).toBeNull();
  });

  it('adds it as a new machine: the same reply read against the other base, the prompt rewritten, the result new', async () => {
    const jet = machine('jet', { name: 'Jet Cell', process: 'Waterjet', display_units: 'mm' });
    const base = machine();
    fake.answerWith('ai_prompt', (args) => `Prompt for ${(args.base as MachineProfile).name}`);
    fake.answerWith('ai_read', (args) =>
      (args.base as MachineProfile).id === 'jet' ? answerOf({ machine: jet, check: ['Measure the bed.'] }) : waterjet(jet),
    );
    const { answer } = await open('everything', base, { kind: 'add' });
    await check('the reply');
    expect(note()).toBe('This file sets up a waterjet, but this machine is a plasma table.');
    await act(async () => fireEvent.click(button('Add as a New Machine')));
    expect(fake.callsOf('ai_read').map((a) => [a.text, (a.base as MachineProfile).id])).toEqual([
      ['the reply', 'shop-plasma'],
      ['the reply', 'jet'],
    ]);
    await screen.findByRole('heading', { name: 'New Machine' });
    expect(within(document.querySelector('.ai-facts')!).getByText('Jet On and Off')).toBeTruthy();
    fireEvent.click(button('Back'));
    fireEvent.click(button('Back'));
    await waitFor(() => expect((screen.getByRole('textbox', { name: 'Prompt' }) as HTMLTextAreaElement).value).toBe('Prompt for Jet Cell'));
    fireEvent.click(button('I Have a Reply'));
    await act(async () => fireEvent.click(button('Check Reply')));
    fireEvent.click(button('Use This Setup'));
    expect(await answer).toEqual({ machine: nativeMachine(jet), presets: [], asNew: true });
  });
});

describe('AI setup dialog: review', () => {
  it('shows the recorded answer: a new preset, what was left out, what to check and the sources', async () => {
    fake.answer('ai_read', usable());
    const { answer } = await open('presets');
    await check();
    expect(description()).toBe('Check what the assistant found. Nothing changes until you use it.');
    expect(screen.getAllByRole('heading', { level: 3 }).map((h) => h.textContent)).toEqual(['Presets', 'Check Before Cutting', 'Sources']);
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent)).toEqual(['Use', 'Preset', 'Kerf', 'Feed', 'Pierce', 'Lead-In']);
    expect(screen.getAllByRole('row')[1].textContent).toBe('1/4 in mild steel, 65 ANew preset0.0591 in100 in/min0.5 sArc 0.079 in');
    const leftOut = document.querySelector('.ai-left-out')!;
    expect([...leftOut.querySelectorAll('li')].map((li) => li.textContent)).toEqual(['presets[1].kerf_mm: Kerf must be greater than 0.']);
    await act(async () => fireEvent.click(within(leftOut as HTMLElement).getByRole('button', { name: 'Copy Fix Request' })));
    expect(copied).toEqual([usable().fix_request]);
    // The sample file offers the answer's preset.
    expect((screen.getByRole('combobox', { name: 'Preset for the sample' }) as HTMLElement).textContent).toContain('1/4 in mild steel, 65 A');
    fireEvent.click(button('Add 1 Preset'));
    expect(await answer).toEqual({ machine: null, presets: [usable().answer!.presets[0].preset], asNew: false });
  });

  it('dims a preset equal to the user\'s, and leaves out a changed one whose groups are all unticked', async () => {
    const mine = preset({ id: 'mine-1', name: 'Mild 1/4' });
    const same = preset({ id: 'same-1', name: 'Same one' });
    const incoming = { ...mine, feed_mm_min: 2800, pierce_delay_s: 0.6 };
    fake.answer('ai_read', answerOf({ presets: [{ preset: same, current: same }, { preset: incoming, current: mine }] }));
    const { answer } = await open('presets');
    await check();
    const rows = screen.getAllByRole('row').slice(1);
    expect(rows[0].className).toBe('tool-table__off');
    const sameBox = screen.getByRole('checkbox', { name: 'Use Same one' }) as HTMLInputElement;
    expect([sameBox.checked, sameBox.disabled]).toEqual([false, true]);
    expect(rows[0].textContent).toContain('Same as yours');
    expect(rows[1].textContent).toContain('Changes yours');
    const changes = [...rows[1].querySelectorAll('.ai-changes')].map((c) => c.textContent);
    expect(changes).toEqual(['Feed Rate: 100 in/min → 110.2 in/min', 'Pierce Delay: 0.5 s → 0.6 s']);
    expect(button('Use 1 Preset').disabled).toBe(false);

    const groups = within(rows[1]).getAllByRole('checkbox').slice(1);
    fireEvent.click(groups[0]);
    fireEvent.click(groups[1]);
    expect((screen.getByRole('checkbox', { name: 'Use Mild 1/4' }) as HTMLInputElement).checked).toBe(true);
    expect(button('Use 0 Presets').disabled).toBe(true);
    fireEvent.click(groups[1]);
    fireEvent.click(button('Use 1 Preset'));
    expect(await answer).toEqual({ machine: null, presets: [{ ...mine, pierce_delay_s: 0.6 }], asNew: false });
  });

  it('in the change scope counts the taken machine fields and presets, 0 disabling the button', async () => {
    const base = machine();
    const theirs = { ...base, rapid_mm_min: 12700, post: { ...base.post, footer: ['M5', 'M30'] } };
    const mine = preset({ id: 'mine-1' });
    fake.answer('ai_read', answerOf({ machine: theirs, presets: [{ preset: { ...mine, kerf_mm: 1.6 }, current: mine }] }));
    const { answer } = await open('change', base);
    await check();
    expect(description()).toBe('Untick anything you want to keep as it is. Nothing changes until you use it.');
    const machineRows = [...document.querySelectorAll('.ai-changes--machine')];
    expect(machineRows.map((r) => r.textContent)).toEqual(['Rapid Speed393.7 in/min → 500 in/min', 'Program EndM30 → M5 · M30']);
    expect(button('Use 3 Changes')).toBeTruthy();
    for (const r of machineRows) fireEvent.click(within(r as HTMLElement).getByRole('checkbox'));
    fireEvent.click(screen.getByRole('checkbox', { name: /^Use 1\/4/ }));
    expect(button('Use 0 Changes').disabled).toBe(true);
    fireEvent.click(within(machineRows[1] as HTMLElement).getByRole('checkbox'));
    fireEvent.click(button('Use 1 Change'));
    expect(await answer).toEqual({ machine: nativeMachine({ ...base, post: theirs.post }), presets: [], asNew: false });
  });
});
