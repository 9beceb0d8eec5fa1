import { afterEach, describe, expect, it } from 'vitest';
import { StrictMode, useState } from 'react';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { BevelHead, PostConfig, Process, WorkUnits } from '../../app/forms';
import { TooltipProvider } from '../../controls/buttons';
import { BevelHeadSection } from '../post_form/bevel_head_section';
import { PostSettingsForm } from '../post_form/post_settings_form';
import { applyPostPatch, fileTypeChoices, headerLineFor, outputUnitsPatch, type PostPatch } from '../post_form/post_patch';
import { plasmaMachine, routerMachine, typeInto } from './helpers';

afterEach(cleanup);

let patches: PostPatch[] = [];

interface Setup {
  post: PostConfig;
  process?: Process;
  units?: WorkUnits;
  template?: BevelHead | null;
  advanced?: boolean;
}

/** The form and the bevel head section over a post kept as the machine page keeps it; answers the post as it stands. */
function mount({ post, process = 'Plasma', units = 'mm', template = null, advanced = true }: Setup): () => PostConfig {
  patches = [];
  let current = post;
  function Page() {
    const [edited, setEdited] = useState(post);
    current = edited;
    const change = (patch: PostPatch) => {
      patches.push(patch);
      setEdited((p) => applyPostPatch(p, patch));
    };
    return (
      <>
        <PostSettingsForm
          process={process}
          post={edited}
          units={units}
          onChange={change}
          canReset={false}
          onReset={() => {}}
          onImport={() => {}}
          onExport={() => {}}
        />
        <BevelHeadSection post={edited} template={template} units={units} advanced={advanced} onChange={change} />
      </>
    );
  }
  render(
    <StrictMode>
      <TooltipProvider>
        <Page />
      </TooltipProvider>
    </StrictMode>,
  );
  return () => current;
}

const plasmaPost = (extra: Partial<PostConfig> = {}): PostConfig => ({ ...plasmaMachine().post, ...extra });
const box = (name: string) => screen.getByRole('textbox', { name }) as HTMLInputElement;
const bad = (name: string) => box(name).getAttribute('aria-invalid') === 'true';
const heading = (name: string) => screen.queryByRole('heading', { name });

describe('output units', () => {
  it.each([
    [3, 'in', 4],
    [5, 'in', 5],
    [3, 'mm', 3],
    [4, 'mm', 4],
  ] as const)('%i decimals switched to %s gives %i', (decimals, units, expected) => {
    expect(outputUnitsPatch(plasmaPost({ decimals }), units).decimals).toBe(expected);
  });

  it.each([
    ['G21 G90', 'in', 'G20 G90'],
    ['G210 G21', 'in', 'G210 G20'],
    ['G71 G21 G21', 'in', 'G70 G20 G21'],
    ['(G21) g21 G21.1', 'in', '(G20) g21 G21.1'],
    ['G20 G90', 'mm', 'G21 G90'],
    ['G70', 'mm', 'G71'],
    ['G21 G90', 'mm', 'G21 G90'],
  ] as const)('the header line %j for %s becomes %j', (line, units, expected) => {
    expect(headerLineFor(line, units)).toBe(expected);
  });

  it('choosing Inches rewrites the header and raises the decimals in one patch', () => {
    const post = mount({ post: plasmaPost({ header: ['G21 G90', 'G210'] }) });
    fireEvent.click(screen.getByRole('radio', { name: 'Inches' }));
    expect(patches).toEqual([{ units: 'in', decimals: 4, header: ['G20 G90', 'G210'] }]);
    expect(post().units).toBe('in');
  });
});

describe('post form limits', () => {
  it('lists a post of its own extension last as Current', () => {
    expect(fileTypeChoices('eia').at(-1)).toEqual({ extension: 'eia', name: 'Current' });
    expect(fileTypeChoices('tap').map((t) => t.extension)).toEqual(['gm', 'nc', 'tap', 'ngc', 'cnc', 'gcode', 'txt']);
    mount({ post: plasmaPost({ file_extension: 'eia' }) });
    expect(screen.getByRole('combobox', { name: 'File Type' }).textContent).toContain('.eia');
  });

  it('Line Numbers refuses 1001 and -1 and keeps its value; 0 and 1000 are taken', () => {
    const post = mount({ post: plasmaPost({ line_numbers: 10 }) });
    for (const text of ['1001', '-1', '2.5']) {
      typeInto('Line number step', text);
      expect([bad('Line number step'), box('Line number step').value, post().line_numbers]).toEqual([true, '10', 10]);
    }
    typeInto('Line number step', '1000');
    expect([bad('Line number step'), post().line_numbers]).toEqual([false, 1000]);
    typeInto('Line number step', '0');
    expect([bad('Line number step'), post().line_numbers]).toEqual([false, 0]);
    typeInto('Decimals', '7');
    expect([bad('Decimals'), post().decimals]).toEqual([true, 3]);
  });

  it('Probe Feed cleared stores 0 and shows empty; Mark Feed cleared is refused', () => {
    const post = mount({ post: plasmaPost({ heights: 'Program', probe: { feed_mm_min: 500, depth_mm: 25, switch_offset_mm: 1.5 } }) });
    typeInto('Probe Feed', '');
    expect(post().probe).toEqual({ feed_mm_min: 0, depth_mm: 25, switch_offset_mm: 1.5 });
    expect(box('Probe Feed').value).toBe('');
    typeInto('Mark Feed', '');
    expect([bad('Mark Feed'), post().mark_feed_mm_min]).toEqual([true, 1270]);
  });

  it('Pivot Height takes 0 and -99 mm and refuses -100 mm; Clearance Height refuses 0', () => {
    const router = routerMachine();
    const post = mount({ post: { ...router.post, safe_height_mm: 10 }, process: 'Mill' });
    for (const [text, refused, stored] of [
      ['0', false, 0],
      ['-99', false, -99],
      ['-100', true, -99],
    ] as const) {
      typeInto('Pivot Height', text);
      expect([bad('Pivot Height'), post().bevel?.pivot_height_mm]).toEqual([refused, stored]);
    }
    typeInto('Clearance Height', '0');
    expect([bad('Clearance Height'), post().safe_height_mm]).toEqual([true, 10]);
  });

  it('Full Power shows 1000 without s_max, and 1000 typed leaves the key out', () => {
    const post = mount({ post: plasmaPost({ s_max: 24000 }), process: 'Laser' });
    typeInto('S value at full power', '1000');
    expect('s_max' in post()).toBe(false);
    expect(box('S value at full power').value).toBe('1000');
    typeInto('S value at full power', '0');
    expect(bad('S value at full power')).toBe(true);
  });
});

describe('bevel head', () => {
  const template: BevelHead = { max_tilt_deg: 50, positive_tilt: 'Right', tilt_speed_deg_s: 12, start: ['M29'] };

  it.each([
    [template, template],
    [null, { max_tilt_deg: 45, pivot_height_mm: 0, tilt_speed_deg_s: 30, corner_loop: 'Arc', loop_extra_mm: 3, start: [], before_cut: [], end: [] }],
  ] as const)('off and on again takes the template or the defaults (%#)', (given, expected) => {
    const post = mount({ post: plasmaPost(), template: given });
    const head = () => screen.getByRole('switch', { name: 'This Machine Has a Bevel Head' });
    fireEvent.click(head());
    typeInto('Largest Tilt', '20');
    expect(post().bevel?.max_tilt_deg).toBe(20);
    fireEvent.click(head());
    expect('bevel' in post()).toBe(false);
    fireEvent.click(head());
    expect(post().bevel).toEqual(expected);
  });

  it('warns until the tilt side is set; the lines show only with Advanced', () => {
    mount({ post: plasmaPost({ bevel: { max_tilt_deg: 45, tilt_speed_deg_s: 30 } }), advanced: false });
    expect(screen.getByText(/Pick a side and dry run the bevel coupon/)).toBeTruthy();
    expect(screen.queryByRole('textbox', { name: 'Before Each Tilted Cut' })).toBeNull();
    typeInto('Largest Tilt', '61');
    expect(bad('Largest Tilt')).toBe(true);
  });
});

describe('untouched post', () => {
  it.each([
    ['plasma with program heights', plasmaPost({ heights: 'Program', safe_height_mm: 12.7 }), 'Plasma' as Process, 'in' as WorkUnits],
    ['router', routerMachine().post, 'Mill' as Process, 'mm' as WorkUnits],
    ['laser', plasmaPost(), 'Laser' as Process, 'in' as WorkUnits],
  ])('the %s form, every input entered and left, gives the post back key for key', (_, given, process, units) => {
    const post = mount({ post: given, process, units });
    for (const input of screen.getAllByRole('textbox')) {
      act(() => input.focus());
      act(() => input.blur());
    }
    expect(patches).toEqual([]);
    expect(JSON.stringify(post())).toBe(JSON.stringify(given));
  });

  it('a patch keeps the native key order and leaves out what the native writer leaves out', () => {
    const given = routerMachine().post;
    const edited = applyPostPatch(given, { z_zero: 'StockTop', s_max: 1000, bevel: undefined, heights: 'Program' });
    expect(Object.keys(edited)).toEqual(Object.keys(given).filter((k) => !['z_zero', 's_max', 'bevel'].includes(k)));
    const sparse: PostConfig = { ...plasmaPost() };
    delete sparse.heights;
    expect(Object.keys(applyPostPatch(sparse, { heights: 'Program' }))).toEqual(Object.keys(plasmaPost()));
  });
});

describe('sections by process', () => {
  it('a mill has no beam, pierce or marker sections and no Import Post', () => {
    mount({ post: routerMachine().post, process: 'Mill' });
    for (const name of ['Spindle', 'Each Pierce and Cut', 'Each Cut', 'Plate Marker', 'Engraving']) expect(heading(name)).toBeNull();
    for (const name of ['Spindle On', 'Marker On', 'Before Mark']) expect(screen.queryByRole('textbox', { name })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Import Post' })).toBeNull();
    expect(heading('Heights')).not.toBeNull();
    expect(screen.getByText(/One line each, before the first move. Start the spindle here/)).toBeTruthy();
  });

  it('a laser has no Import Post and shows Full Power in its Laser section; a plasma table has Import Post', () => {
    mount({ post: plasmaPost(), process: 'Laser' });
    expect(screen.queryByRole('button', { name: 'Import Post' })).toBeNull();
    const laser = heading('Laser')!;
    const row = laser.nextElementSibling!;
    expect(row.textContent).toContain('Full Power');
    expect([heading('Each Cut'), heading('Engraving'), heading('Heights')].map((h) => h !== null)).toEqual([true, true, false]);
    cleanup();
    mount({ post: plasmaPost() });
    expect(screen.getByRole('button', { name: 'Import Post' })).toBeTruthy();
    expect(screen.getByRole('textbox', { name: 'Torch On' })).toBeTruthy();
  });
});
