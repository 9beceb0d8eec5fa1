import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { StrictMode } from 'react';
import { act, cleanup, render, screen } from '@testing-library/react';
import type { GcodeSample, MachineProfile, ProcessPreset, ToolLibrary } from '../../app/forms';
import { initialAppState, useAppStore } from '../../app/app_store';
import { freshServices, machine } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { installFakeClock, type FakeClock } from '../../job/tests/fake_clock';
import { SampleFileSection } from '../sample_file';
import { offeredPresets, sampleIntro } from '../sample_inputs';

const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');
const recorded = <T,>(name: string): T => JSON.parse(readFileSync(join(answers, name), 'utf8')) as T;
const basePreset = recorded<ToolLibrary>('settings_tool_library.json').rows[0].preset!;
const preset = (id: string, machineId: string): ProcessPreset => ({ ...basePreset, id, name: `Preset ${id}`, machine_id: machineId });

let fake: FakeApi;
let time: FakeClock;
const inUse = machine('shop-plasma');
beforeEach(() => {
  fake = freshServices();
  time = installFakeClock();
  useAppStore.setState({
    ...initialAppState(),
    machine: inUse,
    presets: [{ preset: preset('other', 'laser-1') }, { preset: preset('mine', 'shop-plasma') }],
  });
});
afterEach(() => {
  cleanup();
  time.restore();
});

function section(props: { machine: MachineProfile; presets?: ProcessPreset[] }) {
  const ui = (p: typeof props) => (
    <StrictMode>
      <SampleFileSection {...p} />
    </StrictMode>
  );
  const { rerender } = render(ui(props));
  return (next: typeof props) => rerender(ui(next));
}

/** Moves the clock on and lets the answers land. */
const wait = (ms: number) => act(async () => time.advance(ms));

const sample: GcodeSample = { gcode: '(Sample)\nG20 G90\nM03\nM05\nM30', problems: [] };

describe('sample file section', () => {
  it('writes one sample 250 ms after the last of a burst of post edits, and none for a bed change', async () => {
    fake.answer('sample_gcode', sample);
    const show = section({ machine: inUse });
    expect(screen.getByText('Writing the sample…')).toBeTruthy();
    for (const decimals of [3, 2, 1]) {
      await wait(200);
      show({ machine: { ...inUse, post: { ...inUse.post, decimals } } });
    }
    await wait(249);
    expect(fake.callsOf('sample_gcode')).toEqual([]);
    await wait(1);
    const calls = fake.callsOf('sample_gcode');
    expect(calls).toHaveLength(1);
    expect((calls[0].machine as MachineProfile).post.decimals).toBe(1);
    expect((calls[0].preset as ProcessPreset).id).toBe('mine');
    expect(screen.getByText(/G20 G90/).className).toBe('code-box num');
    expect(screen.queryByText('Writing the sample…')).toBeNull();

    show({ machine: { ...inUse, post: { ...inUse.post, decimals: 1 }, bed_mm: { x: 1500, y: 3000 } } });
    await wait(1000);
    expect(fake.callsOf('sample_gcode')).toHaveLength(1);
  });

  it('keeps the shown sample under the hint until a newer answer, and drops an answer overtaken by an edit', async () => {
    const settle: ((s: GcodeSample) => void)[] = [];
    fake.answerWith('sample_gcode', () => new Promise<GcodeSample>((r) => settle.push(r)));
    const show = section({ machine: inUse });
    await wait(250);
    await act(async () => settle[0](sample));
    show({ machine: { ...inUse, post: { ...inUse.post, torch_on: 'M07' } } });
    await wait(250);
    show({ machine: { ...inUse, post: { ...inUse.post, torch_on: 'M08' } } });
    await act(async () => settle[1]({ gcode: 'M07 answer', problems: [] }));
    expect(screen.queryByText('M07 answer')).toBeNull();
    expect(screen.getByText(/G20 G90/)).toBeTruthy();
    expect(screen.getByText('Writing the sample…')).toBeTruthy();
    await wait(250);
    await act(async () => settle[2]({ gcode: 'M08 answer', problems: [] }));
    expect(screen.getByText('M08 answer')).toBeTruthy();
  });

  it('shows a failed call and the recorded failed sample as problems without G-code', async () => {
    fake.fail('sample_gcode', { kind: 'invalid', message: 'Pick a preset first.' });
    const show = section({ machine: inUse });
    await wait(250);
    expect(screen.getByRole('alert').textContent).toBe('Pick a preset first.');
    expect(document.querySelector('.code-box')).toBeNull();

    fake.answer('sample_gcode', recorded<GcodeSample>('gcode_sample_failed.json'));
    show({ machine: { ...inUse, post: { ...inUse.post, decimals: 2 } } });
    await wait(250);
    expect(screen.getByRole('alert').textContent).toBe("The machine profile isn't valid. The bed must be larger.");
    expect(document.querySelector('.code-box')).toBeNull();
  });

  it('offers the given presets alone, else those of the machine in use, else asks for one', async () => {
    const given = [preset('ai-1', '')];
    section({ machine: machine('new-machine'), presets: given });
    expect(screen.getByRole('combobox', { name: 'Preset for the sample' }).textContent).toBe('Preset ai-1');
    await wait(250);
    expect((fake.callsOf('sample_gcode')[0].preset as ProcessPreset).id).toBe('ai-1');
    cleanup();

    // The machine in use's presets, while a new machine is shown.
    expect(offeredPresets(undefined, useAppStore.getState().presets, inUse).map((p) => p.id)).toEqual(['mine']);
    useAppStore.setState({ machine: null });
    section({ machine: machine('new-machine', { display_units: 'mm' }) });
    expect(screen.getByText('Add a preset to see what this post writes.')).toBeTruthy();
    expect(screen.queryByRole('combobox')).toBeNull();
    await wait(1000);
    expect(fake.callsOf('sample_gcode')).toHaveLength(1);
    expect([sampleIntro('in'), sampleIntro('mm')].map((t) => t.slice(0, 40))).toEqual([
      'What this post writes for a 2 in square ',
      'What this post writes for a 50.8 mm squa',
    ]);
  });
});
