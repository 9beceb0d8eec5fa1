// What the import dialogs' browser checks share: the fixture files the real
// reader reads, and the stand-in's script for the sample file section when
// no program answers it.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { uiSource } from '../build_paths.ts';
import type { GcodeSample, ProcessPreset, ToolLibrary } from '../app/forms.ts';
import { bootstrap } from '../app/tests/boot_fixtures.ts';
import type { StandIn } from './stand_in.ts';

export const toolsFixture = resolve(uiSource, 'e2e/data/import/shop.tools');
export const postFixture = resolve(uiSource, 'e2e/data/import/shop.scpost');

const recordedLibrary = JSON.parse(
  readFileSync(resolve(uiSource, '../app/tests/data/forms/answers/settings_tool_library.json'), 'utf8'),
) as ToolLibrary;
const samplePreset: ProcessPreset = { ...recordedLibrary.rows[0].preset!, machine_id: 'shop-plasma' };

const sample: GcodeSample = {
  gcode: [
    '(1/4 in mild steel, 65 A)',
    'G20 G90',
    'G00 X0.1575 Y0.1575',
    'M03',
    'G04 P0.5',
    'G01 X2.1575 Y0.1575 F100.0',
    'G01 X2.1575 Y2.1575',
    'G01 X0.1575 Y2.1575',
    'G01 X0.1575 Y0.1575',
    'M05',
    'M30',
  ].join('\n'),
  problems: [],
};

/** The start-up answer with one preset of the fixture machine, and a written sample. */
export function scriptSample(server: StandIn): void {
  server.command('bootstrap', () => bootstrap({ presets: { presets: [{ preset: samplePreset }], problems: [] } }));
  scriptSampleAnswer(server);
}

/** A written sample, whatever the machine and preset. */
export function scriptSampleAnswer(server: StandIn): void {
  server.command('sample_gcode', () => sample);
}
