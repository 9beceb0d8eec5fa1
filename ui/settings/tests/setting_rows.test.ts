import { describe, expect, it } from 'vitest';
import type { Process } from '../../app/forms';
import { searchSettings, settingRows } from '../setting_rows';

const labels = (query: string, process: Process) => searchSettings(query, process).map((r) => r.label);

describe('settings search', () => {
  it('ranks label matches first, then the rest in table order', () => {
    expect(labels('feed', 'Plasma')).toEqual(['Corner Feed', 'Mark Feed', 'Feed Rate', 'Slow Down at Corners']);
    expect(labels('height', 'Plasma')).toEqual([
      'Height Sensing per Pierce',
      'Pivot Height',
      'Who Sets the Torch Height',
      'Pierce Height',
      'Cut Height',
    ]);
    expect(labels('z', 'Mill')).toEqual([
      'Stock Sizes',
      'Z Zero',
      'Bed X Travel',
      'Bed Y Travel',
      'Clearance From Earlier Cuts',
      'Clearance Height',
      'Plunge Rate',
    ]);
  });

  it('needs every piece of the query, in any case and order', () => {
    expect(labels('  GCODE   decimals ', 'Laser')).toEqual(['Decimals']);
    expect(labels('decimals nowhere', 'Laser')).toEqual([]);
  });

  it.each(['', '   ', '\t \n'])('finds nothing for the query %j', (query) => {
    expect(searchSettings(query, 'Plasma')).toEqual([]);
  });

  it('offers only the rows of the process; advanced rows are found too', () => {
    for (const query of ['torch on', 'amps', 'thc voltage']) expect(labels(query, 'Laser')).toEqual([]);
    expect(labels('torch on', 'Plasma')).toEqual(['Torch On']);
    expect(searchSettings('decimals', 'Plasma')[0].advanced).toBe(true);
    // Every row names a label once per process, so a result names one setting.
    for (const p of ['Plasma', 'Laser', 'Mill', 'Waterjet'] as const) {
      const own = settingRows.filter((r) => !r.processes || r.processes.includes(p)).map((r) => `${r.tab} ${r.label}`);
      expect(new Set(own).size).toBe(own.length);
    }
  });
});
