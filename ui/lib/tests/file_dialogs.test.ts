import { afterEach, describe, expect, it, vi } from 'vitest';
import * as dialogs from '../file_dialogs';

afterEach(() => vi.unstubAllGlobals());

const names = (filters: { name: string; extensions: string[] }[]) => filters.map((f) => [f.name, f.extensions.join(',')]);

describe('the G-code save filters', () => {
  it('start with the generated file own type, then every other type in table order', () => {
    expect(names(dialogs.gcodeFilters('nc'))).toEqual([
      ['NC File', 'nc'],
      ['Torchmate VMD Job', 'gm'],
      ['Tap File', 'tap'],
      ['NGC File', 'ngc'],
      ['CNC File', 'cnc'],
      ['G-code File', 'gcode'],
      ['Text File', 'txt'],
    ]);
  });

  it('name an unknown extension G-code and still offer all seven types', () => {
    const filters = names(dialogs.gcodeFilters('eia'));
    expect(filters[0]).toEqual(['G-code', 'eia']);
    expect(filters.slice(1).map(([, ext]) => ext)).toEqual(['gm', 'nc', 'tap', 'ngc', 'cnc', 'gcode', 'txt']);
  });
});

describe('outside the app', () => {
  const suffix = ' (development: type a full path)';
  const cases: [string, () => Promise<unknown>, string, string][] = [
    ['pickJobToOpen', () => dialogs.pickJobToOpen(), 'Job file to open', ''],
    ['pickJobSavePath', () => dialogs.pickJobSavePath('/jobs/a.torvane'), 'Save job as', '/jobs/a.torvane'],
    ['pickGcodeSavePath', () => dialogs.pickGcodeSavePath('part.nc', 'nc'), 'Save G-code as', 'part.nc'],
    ['pickDrawingExportPath', () => dialogs.pickDrawingExportPath('job.svg', 'svg'), 'Export SVG as', 'job.svg'],
    ['pickFolder', () => dialogs.pickFolder('Table Folder', '/mnt/table'), 'Table Folder', '/mnt/table'],
    ['pickPostToImport', () => dialogs.pickPostToImport(), 'SheetCAM .scpost or Torvane post .json to import', ''],
    ['pickPostExportPath', () => dialogs.pickPostExportPath('new-machine-post.json'), 'Export the post to', 'new-machine-post.json'],
    ['pickPresetsToImport', () => dialogs.pickPresetsToImport(), 'Preset JSON, SheetCAM .tools or tool export .csv to import', ''],
    ['pickPresetsToImport without tools', () => dialogs.pickPresetsToImport(false), 'Preset JSON to import', ''],
    ['pickSetupFile', () => dialogs.pickSetupFile(), 'Setup file from the AI assistant', ''],
    ['pickPresetsExportPath', () => dialogs.pickPresetsExportPath(), 'Export presets to', 'torvane-presets.json'],
  ];

  it.each(cases)('%s asks for a typed path, trimmed, blank as cancel', async (_, pick, message, defaultPath) => {
    const prompt = vi.fn().mockReturnValueOnce('  /tmp/x  ').mockReturnValueOnce('   ').mockReturnValueOnce(null);
    vi.stubGlobal('prompt', prompt);
    expect(await pick()).toBe('/tmp/x');
    expect(await pick()).toBeNull();
    expect(await pick()).toBeNull();
    expect(prompt).toHaveBeenCalledWith(message + suffix, defaultPath);
  });

  it('splits typed drawings at commas, and a blank answer is no drawing', async () => {
    const prompt = vi.fn().mockReturnValueOnce('a.dxf, b.svg').mockReturnValueOnce('');
    vi.stubGlobal('prompt', prompt);
    expect(await dialogs.pickDrawings()).toEqual(['a.dxf', 'b.svg']);
    expect(await dialogs.pickDrawings()).toEqual([]);
    expect(prompt).toHaveBeenCalledWith('DXF, SVG or HPGL files, separated by commas' + suffix, '');
  });
});
