// The part editor on the recorded part and variants of it: the roles each
// machine offers, the draft, saving with `edit_part` (refused and taken),
// and when the bevel view is offered and what it sends.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import type { BevelHead, PartFeature, PartInfo, Process } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { machine, post } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { dialogs, unregisterDialog } from '../../job/dialog_queue';
import { openPartEditor } from '../../job/job_actions';
import { useJobStore } from '../../job/job_store';
import { useToastStore } from '../../job/toast_store';
import type { Units } from '../../lib/units';
import { freshDialogState, host } from './host';
import { registerPartEditorDialog } from '../part_editor/register';
// Loaded up front: the dialog's own chunk, which its first mount would load, is then there at once.
import '../part_editor/part_editor_dialog';
import { editItems } from '../part_editor/items';

const plate = JSON.parse(readFileSync(join(import.meta.dirname, '../../../app/tests/data/forms/answers/part_info.json'), 'utf8')) as PartInfo;
const head: BevelHead = { max_tilt_deg: 45, tilt_speed_deg_s: 90 };

let fake: FakeApi;
beforeEach(() => {
  fake = freshDialogState();
  registerPartEditorDialog();
});
afterEach(() => {
  cleanup();
  unregisterDialog('part-editor');
});

function useMachine(process: Process, extra: { bevel?: BevelHead; marker_on?: string } = {}) {
  useAppStore.setState({ machine: machine('shop', { process, display_units: 'mm', post: { ...post, ...extra } }) });
}

async function open(part: PartInfo = plate, units: Units = 'mm') {
  host();
  const answer = dialogs.editPart(part, units);
  await screen.findByRole('dialog');
  return { answer };
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const item = (name: RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const list = () => within(screen.getByRole('list', { name: 'Holes, lines and features' }));
const tagOf = (name: RegExp) => list().getByRole('button', { name }).lastElementChild!.textContent;

const square = (x: number, y: number, s: number) => [x, y, x + s, y, x + s, y + s, x, y + s];
const pocket = (at: number, extra: Partial<PartFeature> = {}): PartFeature => ({
  kind: 'Pocket', layer: 'POCKET', depth_mm: 2, outline: square(at, 0, 5), closed: true, islands: [], diameter_mm: null, ...extra,
});

describe('the items of a part', () => {
  it('lists holes, mark lines, open lines and features with their names and tags', async () => {
    const part = { ...plate, features: [pocket(0), plate.features[0], pocket(10), { ...pocket(20), kind: 'Engrave' as const, layer: '' }] };
    expect(editItems(part, 'mm').map((i) => [i.key, i.name])).toEqual([
      ['hole:7', 'Hole 1, 10 x 10 mm'],
      ['mark:0', 'Mark Line 1'],
      ['open:0', 'Open Line 1'],
      ['feature:0', 'Pocket 1'],
      ['feature:1', 'Drill 1, 10 mm wide'],
      ['feature:2', 'Pocket 2'],
      ['feature:3', 'Engraving 1'],
    ]);
    expect(editItems(plate, 'in')[0].name).toBe('Hole 1, 0.394 x 0.394 in');
    await open(part);
    expect(screen.getByRole('dialog', { name: 'Edit Plate' })).toBeTruthy();
    expect(screen.getByText('100 x 50 mm')).toBeTruthy();
    expect([/^Hole 1/, /^Mark Line 1/, /^Open Line 1/, /^Drill 1/, /^Engraving 1/].map(tagOf)).toEqual(['Cut', 'Mark', 'Not Cut', 'DRILL 6', 'Engraving']);
    expect(item(/^Open Line 1/).className).toContain('feature-list__item--bad');
    // Milling items have their depth beside them: a drill's empty depth reads "Through".
    expect((screen.getByRole('textbox', { name: 'Drill 1, 10 mm wide depth' }) as HTMLInputElement).value).toBe('4.5');
    expect(screen.getByRole('img', { name: 'Plate and its features' }).querySelectorAll('.part-editor__feature')).toHaveLength(7);
  });

  it('says so when the part has only its outline', async () => {
    await open({ ...plate, holes: [], hole_ids: [], hole_diameters: [], marks: [], mark_diameters: [], open_lines: [], features: [] });
    expect(screen.getByText('This part has only its outline, so there is nothing to change.')).toBeTruthy();
  });
});

describe('the roles a machine offers', () => {
  it.each(['Plasma', 'Laser', 'Waterjet'] as const)('on a %s an open line can be marked but never cut', async (process) => {
    useMachine(process, { marker_on: 'M07' });
    await open();
    fireEvent.click(item(/^Open Line 1/));
    expect(button('Mark').disabled).toBe(false);
    expect(button('Cut').disabled).toBe(true);
    expect(screen.queryByRole('button', { name: 'Pocket' })).toBeNull();
  });

  it('on a router an open line can be engraved but not pocketed or drilled, and Mark shows only for a mark line', async () => {
    useMachine('Mill');
    await open();
    fireEvent.click(item(/^Open Line 1/));
    expect(['Cut', 'Pocket', 'Drill', 'Engrave'].map((n) => button(n).disabled)).toEqual([true, true, true, false]);
    expect(screen.queryByRole('button', { name: 'Mark' })).toBeNull();
    fireEvent.click(item(/^Mark Line 1/), { shiftKey: true });
    expect(button('Mark').disabled).toBe(false);
  });

  it('a hole that is not round cannot be drilled', async () => {
    useMachine('Mill');
    await open({ ...plate, holes: [square(0, 0, 8), plate.holes[0]], hole_ids: [6, 7], hole_diameters: [null, 10] });
    fireEvent.click(item(/^Hole 1/));
    expect(button('Drill').disabled).toBe(true);
    expect(button('Pocket').disabled).toBe(false);
    // Picked with the round hole, Drill goes to the one that may take it.
    fireEvent.click(item(/^Hole 2/), { ctrlKey: true });
    fireEvent.click(button('Drill'));
    expect([/^Hole 1/, /^Hole 2/].map(tagOf)).toEqual(['Cut', 'Drill']);
  });

  it('a pocket with islands can only be deleted', async () => {
    useMachine('Mill');
    await open({ ...plate, features: [pocket(0, { outline: square(0, 0, 20), islands: [square(5, 5, 5)] })] });
    fireEvent.click(item(/^Pocket 1/));
    expect(['Cut', 'Pocket', 'Drill', 'Engrave'].map((n) => button(n).disabled)).toEqual([true, true, true, true]);
    fireEvent.click(button('Delete'));
    expect(screen.getByRole('list', { name: 'Deleted' }).textContent).toContain('Pocket 1');
  });
});

describe('the draft', () => {
  it('Cut again on a marked hole takes the change back, and Save with it', async () => {
    await open();
    expect(button('Save').disabled).toBe(true);
    fireEvent.click(item(/^Hole 1/));
    fireEvent.click(button('Mark'));
    expect(tagOf(/^Hole 1/)).toBe('Mark');
    expect(button('Save').disabled).toBe(false);
    // The plasma machine has no marker codes.
    expect(screen.getByText("This machine has no marker codes, so marks won't be drawn. Add them in Settings > Machine > Post.")).toBeTruthy();
    fireEvent.click(button('Cut'));
    expect(tagOf(/^Hole 1/)).toBe('Cut');
    expect(button('Save').disabled).toBe(true);
  });

  it('deleting with the Delete key and restoring leaves nothing to save', async () => {
    await open();
    fireEvent.click(item(/^Open Line 1/));
    fireEvent.keyDown(item(/^Open Line 1/), { key: 'Delete' });
    expect(screen.queryByRole('button', { name: /^Open Line 1/ })).toBeNull();
    expect(button('Save').disabled).toBe(false);
    expect(button('Delete').disabled).toBe(true);
    fireEvent.click(button('Restore Open Line 1'));
    expect(screen.queryByRole('list', { name: 'Deleted' })).toBeNull();
    expect(button('Save').disabled).toBe(true);
    // Typing in a field deletes nothing.
    fireEvent.click(item(/^Drill 1/));
    fireEvent.keyDown(screen.getByRole('textbox', { name: /depth$/ }), { key: 'Backspace' });
    expect(item(/^Drill 1/)).toBeTruthy();
  });

  it('the depth of one of three picked pockets sets all three', async () => {
    useMachine('Mill');
    fake.answer('edit_part', plate);
    await open({ ...plate, features: [pocket(0), pocket(10), pocket(20), pocket(30)] });
    for (const n of [1, 2, 4]) fireEvent.click(item(new RegExp(`^Pocket ${n} `)), { shiftKey: true });
    const depth = screen.getByRole('textbox', { name: 'Pocket 2 depth' });
    fireEvent.focus(depth);
    fireEvent.change(depth, { target: { value: '3.5' } });
    fireEvent.blur(depth);
    const depths = [1, 2, 3, 4].map((n) => (screen.getByRole('textbox', { name: `Pocket ${n} depth` }) as HTMLInputElement).value);
    expect(depths).toEqual(['3.5', '3.5', '2', '3.5']);
    await act(async () => fireEvent.click(button('Save')));
    expect(fake.callsOf('edit_part')[0].edit).toMatchObject({
      mill_features: [0, 1, 3].map((at) => ({ at, kind: 'Pocket', depth_mm: 3.5 })),
    });
  });
});

describe('saving', () => {
  it('shows the problems of a refused edit and keeps the draft for another try', async () => {
    const problems = 'Only a closed shape can be cut through. Only a round shape can be drilled.';
    fake.fail('edit_part', { kind: 'invalid', message: problems });
    const { answer } = await open();
    fireEvent.click(item(/^Hole 1/));
    fireEvent.click(button('Mark'));
    await act(async () => fireEvent.click(button('Save')));
    expect(screen.getByRole('alert').textContent).toBe(problems);
    expect(tagOf(/^Hole 1/)).toBe('Mark');
    expect(fake.callsOf('edit_part')).toEqual([{ id: plate.id, edit: expect.objectContaining({ mark_holes: [7], holes: [] }) }]);
    const changed = { ...plate, id: 'edited' };
    fake.answer('edit_part', changed);
    await act(async () => fireEvent.click(button('Save')));
    expect(await answer).toEqual(changed);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('cannot be closed while saving; Cancel answers nothing and sends nothing', async () => {
    fake.answerWith('edit_part', () => new Promise(() => {}));
    await open();
    fireEvent.click(item(/^Hole 1/));
    fireEvent.click(button('Delete'));
    fireEvent.click(button('Save'));
    expect(button('Cancel').disabled).toBe(true);
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    cleanup();
    unregisterDialog('part-editor');
    registerPartEditorDialog();
    fake = freshDialogState();
    const { answer } = await open();
    fireEvent.click(button('Cancel'));
    expect(await answer).toBeNull();
    expect(fake.callsOf('edit_part')).toEqual([]);
  });

  it('a saved part takes the old one\'s place in the job, with a warning while it still can\'t be cut', async () => {
    const job = useJobStore.getState();
    job.newJob(null, null);
    job.addParts([plate]);
    const changed = { ...plate, id: 'edited', placeable: false };
    fake.answer('edit_part', changed);
    host();
    const done = openPartEditor(plate.id);
    await screen.findByRole('dialog');
    fireEvent.click(item(/^Open Line 1/));
    fireEvent.click(button('Delete'));
    await act(async () => fireEvent.click(button('Save')));
    await done;
    const s = useJobStore.getState();
    expect(s.doc.partIds).toEqual(['edited']);
    expect(s.parts.edited).toEqual(changed);
    expect(useToastStore.getState().toasts.map((t) => [t.kind, t.title])).toEqual([['warning', "Still Can't Be Cut"]]);
  });
});

// The plate with its outline cut into four sides, the third beveled Y Top, and the hole as one side.
const beveled: PartInfo = {
  ...plate,
  sides: [
    ...[0, 1, 2, 3].map((first) => ({ contour: 1, first, count: 1, points: plate.outline.slice(2 * first, 2 * first + 4).concat(first === 3 ? plate.outline.slice(0, 2) : []) })),
    { contour: 7, first: 0, count: 2, points: plate.holes[0] },
  ],
};

describe('the bevel view', () => {
  it.each([
    ['Plasma', head, true],
    ['Waterjet', head, true],
    ['Plasma', undefined, false],
    ['Laser', head, false],
    ['Mill', head, false],
  ] as const)('on a %s with a bevel head %j: offered %s', async (process, bevel, offered) => {
    useMachine(process, { bevel });
    await open(beveled);
    expect(screen.queryByRole('radiogroup', { name: 'What to edit' }) !== null).toBe(offered);
  });

  it('lists the contours and their sides, and sends the new list after an angle change', async () => {
    useMachine('Plasma', { bevel: head });
    fake.answer('edit_part', plate);
    await open(beveled);
    fireEvent.click(screen.getByRole('radio', { name: 'Bevels' }));
    expect(screen.getAllByRole('button', { name: /^Side \d/ }).map((b) => b.textContent)).toEqual([
      'Side 1 Square',
      'Side 2 Square',
      'Side 3 Y Top 22.5°, 1.5 mm land',
      'Side 4 Square',
    ]);
    expect(button('Hole 1 Square')).toBeTruthy();
    expect(screen.queryByText('Bevel')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /^Side 3/ }));
    fireEvent.click(screen.getByRole('button', { name: /^Hole 1/ }), { shiftKey: true });
    const angle = screen.getByRole('textbox', { name: 'Angle' });
    fireEvent.focus(angle);
    fireEvent.change(angle, { target: { value: '30' } });
    fireEvent.blur(angle);
    expect(button('Hole 1 Y Top 30°, 1.5 mm land')).toBeTruthy();
    await act(async () => fireEvent.click(button('Save')));
    const sent = { YTop: { angle_deg: 30, land_mm: 1.5 } };
    expect(fake.callsOf('edit_part')[0].edit).toMatchObject({
      holes: [],
      bevels: [
        { contour: 1, segment: 2, bevel: sent },
        { contour: 7, bevel: sent },
      ],
    });
  });

  it('a contour name picks all its sides, and with Shift again drops them', async () => {
    useMachine('Waterjet', { bevel: head });
    await open(beveled);
    fireEvent.click(screen.getByRole('radio', { name: 'Bevels' }));
    fireEvent.click(screen.getByRole('button', { name: /^Outline/ }));
    const pressed = () => screen.getAllByRole('button', { name: /^Side \d/ }).map((b) => b.getAttribute('aria-pressed'));
    expect(pressed()).toEqual(['true', 'true', 'true', 'true']);
    expect(screen.getByRole('img').querySelectorAll('.part-editor__edge--picked')).toHaveLength(4);
    fireEvent.click(screen.getByRole('button', { name: /^Outline/ }), { shiftKey: true });
    expect(pressed()).toEqual(['false', 'false', 'false', 'false']);
  });
});
