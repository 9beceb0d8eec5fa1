import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { GenerateResult } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { screens } from '../../app/screens';
import type { FakeApi } from '../../app/tests/fake_api';
import { TooltipProvider } from '../../controls/buttons';
import { useJobStore } from '../../job/job_store';
import { useViewStore } from '../../job/view_store';
import { useArrangeStore } from '../../job/arrange_store';
import { generateJob } from '../../job/job_actions';
import { at, part, preset, sheet } from '../../job/tests/fixtures';
import { TopBar } from '../top_bar';
import { BrandMenu, lockOffered } from '../brand_menu';
import { CanvasToolbar } from '../canvas_toolbar';
import { SheetNav, sheetNavState } from '../sheet_nav';
import { PartMenu } from '../part_menu';
import { DropOverlay, browserDropText } from '../drop_overlay';
import { freshWorkspace, openedJob, recorded } from './fresh_workspace';

const generated = recorded<GenerateResult>('generate_result.json');
const emptyStock = { schema: 3, next_sheet: 1, next_remnant: 1, items: [], history: [] };

// The recorded job: copy 0 placed and locked, copy 1 in the tray.
const [lockedCopy, trayCopy] = openedJob.doc.instances.map((i) => i.id);

let fake: FakeApi;
beforeEach(() => {
  fake = freshWorkspace({ screen: 'workspace', stockWarning: false });
  fake.answer('generate', generated).answer('list_stock', emptyStock);
  // Radix measures its popper content; jsdom has no observer.
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      unobserve() {}
      disconnect() {}
    },
  );
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function mount(...parts: (() => React.ReactNode)[]) {
  return render(<TooltipProvider>{parts.map((P, n) => <P key={n} />)}</TooltipProvider>);
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const queryButton = (name: string) => screen.queryByRole('button', { name }) as HTMLButtonElement | null;

/** An empty job with a preset and a sheet; or the recorded job. */
const emptyJob = () => useJobStore.getState().newJob(preset(), sheet);
const recordedJob = () => useJobStore.getState().load(openedJob);

describe('top bar', () => {
  it('with nothing placed disables Generate with its reason, and the Preview outputs', () => {
    emptyJob();
    useJobStore.getState().addParts([part('a')]);
    mount(TopBar);
    expect(button('Generate').disabled).toBe(true);
    expect(button('Generate').title).toBe('Place parts on the sheet first');
    act(() => useViewStore.getState().setTab('preview'));
    expect(button('Mark as Cut').disabled).toBe(true);
    expect(button('Regenerate').disabled).toBe(true);
  });

  it('disables Generate while an arrange runs, and names its key otherwise in a tip that goes with the button', () => {
    recordedJob();
    mount(TopBar);
    expect(button('Generate').disabled).toBe(false);
    expect(button('Generate').title).toBe('');
    fireEvent.focus(button('Generate'));
    expect(screen.getByRole('tooltip').textContent).toMatch(/^Generate \((Ctrl\+|⌘)G\)$/);
    // The outputs take the button's place: its tip must not stay over them.
    act(() => useViewStore.getState().setTab('preview'));
    expect(screen.queryByRole('tooltip')).toBeNull();
    act(() => useViewStore.getState().setTab('prepare'));
    act(() => useArrangeStore.getState().set({ running: true }));
    expect(button('Generate').disabled).toBe(true);
    expect(button('Generate').title).toMatch(/^Generate \((Ctrl\+|⌘)G\)$/);
  });

  it('after an edit on Preview gives Regenerate in place of Save G-code and Send until generate runs', async () => {
    recordedJob();
    mount(TopBar);
    fireEvent.click(button('Generate'));
    await waitFor(() => expect(useViewStore.getState().tab).toBe('preview'));
    expect(button('Save G-code').disabled).toBe(false);
    expect(button('Send to Table').disabled).toBe(false);
    act(() => useJobStore.getState().mirror([trayCopy]));
    expect(queryButton('Save G-code')).toBeNull();
    expect(queryButton('Send to Table')).toBeNull();
    fireEvent.click(button('Regenerate'));
    await waitFor(() => expect(queryButton('Save G-code')).not.toBeNull());
    expect(fake.callsOf('generate')).toHaveLength(2);
  });

  it('shows Send to Table busy until the send settles, whatever its outcome', async () => {
    recordedJob();
    await generateJob();
    let finish: (v: unknown) => void = () => {};
    fake.answerWith('send_to_table', () => new Promise((r) => (finish = r)));
    mount(TopBar);
    fireEvent.click(button('Send to Table'));
    await waitFor(() => expect(button('Send to Table').getAttribute('aria-busy')).toBe('true'));
    finish({ path: '/table/job.nc', files: 1, drive: null });
    await waitFor(() => expect(button('Send to Table').getAttribute('aria-busy')).toBeNull());
    expect(button('Send to Table').disabled).toBe(false);
  });

  it('switches tabs through switchTab: Preview on a stale result generates first', async () => {
    recordedJob();
    mount(TopBar);
    expect(button('Prepare').getAttribute('aria-current')).toBe('page');
    fireEvent.click(button('Preview'));
    await waitFor(() => expect(button('Preview').getAttribute('aria-current')).toBe('page'));
    expect(fake.callsOf('generate')).toHaveLength(1);
    fireEvent.click(button('Prepare'));
    expect(useViewStore.getState().tab).toBe('prepare');
  });
});

describe('job name field', () => {
  const startEditing = () => {
    fireEvent.click(screen.getByTitle('Rename the job'));
    return screen.getByRole('textbox', { name: 'Job name' }) as HTMLInputElement;
  };

  it('Escape keeps the old name; a blank name becomes "Untitled job"; Enter renames', () => {
    recordedJob();
    mount(TopBar);
    let input = startEditing();
    expect(input.value).toBe('Brackets');
    expect(input.maxLength).toBe(80);
    fireEvent.change(input, { target: { value: 'Gussets' } });
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(useJobStore.getState().doc.name).toBe('Brackets');
    expect(screen.queryByRole('textbox', { name: 'Job name' })).toBeNull();

    input = startEditing();
    expect(input.value).toBe('Brackets');
    fireEvent.change(input, { target: { value: '   ' } });
    fireEvent.blur(input);
    expect(useJobStore.getState().doc.name).toBe('Untitled job');

    input = startEditing();
    fireEvent.change(input, { target: { value: ' Gussets ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    fireEvent.blur(input);
    expect(useJobStore.getState().doc.name).toBe('Gussets');
    expect(screen.getByRole('img', { name: 'Unsaved changes' })).toBeTruthy();
  });

  it('keeps its keys from the workspace shortcuts', () => {
    recordedJob();
    const onKey = vi.fn();
    window.addEventListener('keydown', onKey);
    mount(TopBar);
    fireEvent.keyDown(startEditing(), { key: 'r' });
    window.removeEventListener('keydown', onKey);
    expect(onKey).not.toHaveBeenCalled();
  });
});

describe('selection commands on the toolbar', () => {
  // The recorded job's two copies: one placed and locked, one in the tray.
  it.each([
    { name: 'only tray copies', ids: [trayCopy], turn: true, lock: 'Lock in Place', lockOn: false },
    { name: 'only locked placed copies', ids: [lockedCopy], turn: false, lock: 'Unlock', lockOn: true },
    { name: 'nothing', ids: [], turn: false, lock: 'Lock in Place', lockOn: false },
  ])('$name: rotate and mirror enabled $turn, the lock reads "$lock"', ({ ids, turn, lock, lockOn }) => {
    recordedJob();
    useViewStore.getState().select(ids);
    mount(CanvasToolbar);
    for (const name of ['Rotate 90° Left', 'Rotate 90° Right', 'Mirror']) expect(button(name).disabled).toBe(!turn);
    expect((screen.getByRole('textbox', { name: 'Angle of the selected parts' }) as HTMLInputElement).disabled).toBe(!turn);
    expect(button(lock).disabled).toBe(!lockOn);
  });

  it('on tray copies mirror flips them and rotate changes nothing; each command is one undo step', () => {
    recordedJob();
    useViewStore.getState().select([trayCopy]);
    mount(CanvasToolbar);
    fireEvent.click(button('Rotate 90° Left'));
    expect(useJobStore.getState().past).toHaveLength(0);
    fireEvent.click(button('Mirror'));
    const job = useJobStore.getState();
    expect(job.doc.instances.find((i) => i.id === trayCopy)!.mirrored).toBe(true);
    expect(job.past).toHaveLength(1);
    fireEvent.click(button('Undo'));
    expect(useJobStore.getState().doc.instances.find((i) => i.id === trayCopy)!.mirrored).toBe(false);
  });

  it('turns, mirrors with the angle negated, sets the angle, locks, duplicates and deletes, one step each', () => {
    emptyJob();
    useJobStore.getState().addParts([part('a')]);
    const a = useJobStore.getState().doc.instances[0].id;
    useJobStore.getState().setPlacements([{ id: a, placed: at(500, 300, 30) }]);
    useViewStore.getState().select([a]);
    mount(CanvasToolbar);
    const rotation = () => useJobStore.getState().doc.instances.find((i) => i.id === a)!.placed!.rotation_deg;
    const steps = () => useJobStore.getState().past.length;
    const start = steps();
    fireEvent.click(button('Rotate 90° Right'));
    expect(rotation()).toBe(300);
    fireEvent.click(button('Mirror'));
    expect(rotation()).toBe(60);
    const angle = screen.getByRole('textbox', { name: 'Angle of the selected parts' }) as HTMLInputElement;
    expect(angle.value).toBe('60');
    fireEvent.focus(angle);
    fireEvent.change(angle, { target: { value: '45' } });
    fireEvent.keyDown(angle, { key: 'Enter' });
    expect(rotation()).toBe(45);
    fireEvent.click(button('Lock in Place'));
    expect(button('Unlock').disabled).toBe(false);
    expect(steps()).toBe(start + 4);
    fireEvent.click(button('Duplicate'));
    const made = useViewStore.getState().selection;
    expect(made).toHaveLength(1);
    expect(made[0]).not.toBe(a);
    fireEvent.click(button('Delete'));
    expect(useJobStore.getState().doc.instances.map((i) => i.id)).toEqual([a]);
    expect(useViewStore.getState().selection).toEqual([]);
    expect(steps()).toBe(start + 6);
  });

  it('zooms and fits through camera requests; Preview holds the view tools only', () => {
    recordedJob();
    mount(CanvasToolbar);
    fireEvent.click(button('Zoom In'));
    expect(useViewStore.getState().camera).toMatchObject({ kind: 'zoom', factor: 1.4 });
    fireEvent.click(button('Zoom to Sheet'));
    expect(useViewStore.getState().camera).toMatchObject({ kind: 'fit-sheet' });
    act(() => useViewStore.getState().setTab('preview'));
    expect(screen.getByRole('toolbar', { name: 'View' })).toBeTruthy();
    expect(queryButton('Mirror')).toBeNull();
  });
});

describe('sheet navigation', () => {
  it('three sheets in use, on sheet 2: Next and New Sheet; after New Sheet "Sheet 4 of 4" and no New Sheet', () => {
    emptyJob();
    useJobStore.getState().addParts([part('a')]);
    useJobStore.getState().setQuantity('a', 3);
    const ids = useJobStore.getState().doc.instances.map((i) => i.id);
    useJobStore.getState().setPlacements(ids.map((id, n) => ({ id, placed: at(200, 200, 0, n) })));
    useViewStore.getState().setSheet(1);
    mount(SheetNav);
    const nav = within(screen.getByRole('group', { name: 'Sheets' }));
    expect(nav.getByText('Sheet 2 of 3')).toBeTruthy();
    expect((nav.getByRole('button', { name: 'Next Sheet' }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(nav.getByRole('button', { name: 'New Sheet' }));
    expect(nav.getByText('Sheet 4 of 4')).toBeTruthy();
    expect(nav.queryByRole('button', { name: 'New Sheet' })).toBeNull();
    expect((nav.getByRole('button', { name: 'Next Sheet' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(nav.getByRole('button', { name: 'Previous Sheet' }));
    expect(useViewStore.getState().sheet).toBe(2);
  });

  it.each([
    ['Prepare, nothing placed: one sheet, no New Sheet', sheetNavState('prepare', 0, 1, false, 0), { hidden: false, count: 1, fresh: null }],
    ['Prepare, one sheet used: New Sheet to sheet 2', sheetNavState('prepare', 0, 1, true, 0), { count: 1, fresh: 1 }],
    ['Preview with one result sheet: hidden', sheetNavState('preview', 0, 3, true, 1), { hidden: true }],
    ['Preview past the last result sheet: held to it', sheetNavState('preview', 5, 3, true, 3), { hidden: false, shown: 2, count: 3 }],
  ])('%s', (_, state, want) => expect(state).toMatchObject(want));
});

describe('brand menu', () => {
  const openMenu = () => {
    fireEvent.keyDown(screen.getByRole('button', { name: 'Torvane menu' }), { key: 'Enter' });
    return screen.getByRole('menu');
  };
  const item = (menu: HTMLElement, name: string) =>
    within(menu).queryAllByRole('menuitem').find((el) => el.querySelector('.spacer')?.textContent === name) ?? null;

  it.each([
    { role: null, shown: true },
    { role: 'member' as const, shown: true },
    { role: 'admin' as const, shown: false },
  ])('with a PIN and admin on, "Lock Admin Mode" shows $shown for the confirmed role $role', ({ role, shown }) => {
    recordedJob();
    useAppStore.setState({ hasPin: true, admin: true, accountRole: role });
    mount(BrandMenu);
    expect(item(openMenu(), 'Lock Admin Mode') !== null).toBe(shown);
  });

  it('"Lock Admin Mode" locks on the native side and turns admin mode off for a member', async () => {
    recordedJob();
    useAppStore.setState({ hasPin: true, admin: true, accountRole: 'member' });
    mount(BrandMenu);
    fireEvent.click(item(openMenu(), 'Lock Admin Mode')!);
    await waitFor(() => expect(useAppStore.getState().admin).toBe(false));
    expect(fake.callsOf('lock')).toHaveLength(1);
  });

  it('offers the lock only while admin mode is on through a PIN', () => {
    expect(lockOffered({ admin: true, hasPin: false, accountRole: null })).toBe(false);
    expect(lockOffered({ admin: false, hasPin: true, accountRole: 'member' })).toBe(false);
  });

  it('with nothing placed disables the outputs; Print Setup Sheet waits for its print area', () => {
    emptyJob();
    mount(BrandMenu);
    let menu = openMenu();
    for (const name of ['Mark as Cut…', 'Print Setup Sheet…', 'Export DXF…', 'Export SVG…']) {
      expect(item(menu, name)!.getAttribute('aria-disabled')).toBe('true');
    }
    cleanup();
    recordedJob();
    mount(BrandMenu);
    menu = openMenu();
    expect(item(menu, 'Export DXF…')!.getAttribute('aria-disabled')).toBeNull();
    expect(item(menu, 'Print Setup Sheet…')!.getAttribute('aria-disabled')).toBe('true');
    cleanup();
    const print = vi.fn();
    screens.printSetupSheet = print;
    mount(BrandMenu);
    fireEvent.click(item(openMenu(), 'Print Setup Sheet…')!);
    expect(print).toHaveBeenCalledOnce();
  });

  it('runs the job flows: Save saves the job at its path', async () => {
    recordedJob();
    fake.answer('save_job', recorded('saved_job.json')).answer('recent_jobs', []);
    mount(BrandMenu);
    fireEvent.click(item(openMenu(), 'Save')!);
    await waitFor(() => expect(fake.callsOf('save_job')).toHaveLength(1));
    expect(fake.callsOf('save_job')[0].path).toBe(openedJob.path);
  });
});

describe('part menu', () => {
  it('shows at the pointer for a selection of the job, and closes on an item', () => {
    recordedJob();
    useViewStore.getState().select([trayCopy]);
    useViewStore.getState().setPartMenu({ x: 300, y: 200, ids: [trayCopy] });
    mount(PartMenu);
    const menu = screen.getByRole('menu', { name: 'Part' });
    expect((within(menu).getByRole('menuitem', { name: /^Lock in Place/ }) as HTMLButtonElement).disabled).toBe(true);
    expect((within(menu).getByRole('menuitem', { name: /^Edit Part…/ }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(within(menu).getByRole('menuitem', { name: /^Mirror/ }));
    expect(useViewStore.getState().partMenu).toBeNull();
    expect(screen.queryByRole('menu')).toBeNull();
    expect(useJobStore.getState().doc.instances.find((i) => i.id === trayCopy)!.mirrored).toBe(true);
  });

  it('reads "Unlock" for locked copies and is gone once the selection is cleared', () => {
    recordedJob();
    useViewStore.getState().select([lockedCopy]);
    useViewStore.getState().setPartMenu({ x: 10, y: 10, ids: [lockedCopy] });
    mount(PartMenu);
    const menu = screen.getByRole('menu', { name: 'Part' });
    expect((within(menu).getByRole('menuitem', { name: /^Rotate 90° Left/ }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(menu).getByRole('menuitem', { name: /^Unlock/ }));
    expect(useJobStore.getState().doc.instances[0].locked).toBe(false);
    act(() => {
      useViewStore.getState().setPartMenu({ x: 10, y: 10, ids: [lockedCopy] });
      useViewStore.getState().clearSelection();
    });
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

describe('drop overlay', () => {
  it('shows while files are dragged, with the browser text outside the app', () => {
    mount(DropOverlay);
    expect(screen.queryByText(browserDropText)).toBeNull();
    act(() => useViewStore.getState().setFileDragOver(true));
    expect(screen.getByText(browserDropText)).toBeTruthy();
  });
});
