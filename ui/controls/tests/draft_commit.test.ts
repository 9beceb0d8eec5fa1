import { describe, expect, it, vi } from 'vitest';
import { DraftState, draftCommit } from '../draft_commit.ts';

/** A stand-in input: focus and blur drive the binding as a browser would. */
function field(shown: string, commit: (t: string) => boolean, onEnter?: () => void) {
  const state = new DraftState();
  const selected = vi.fn();
  const bind = () => draftCommit(state, shown, commit, onEnter);
  const target = { blur: () => bind().onBlur(), select: selected, value: '' };
  const key = (k: string) => {
    const event = { key: k, stopPropagation: vi.fn(), preventDefault: vi.fn(), currentTarget: target };
    bind().onKeyDown(event);
    return event;
  };
  return {
    state,
    selected,
    shown: () => bind().value,
    focus: () => bind().onFocus({ currentTarget: target }),
    type: (text: string) => bind().onChange({ currentTarget: { value: text } }),
    blur: () => bind().onBlur(),
    key,
  };
}

describe('draftCommit', () => {
  it('shows the draft only while focused, selects all on focus and commits on leaving', () => {
    const commit = vi.fn(() => true);
    const f = field('0.5', commit);
    f.focus();
    expect(f.selected).toHaveBeenCalledOnce();
    f.type('3/8');
    expect(f.shown()).toBe('3/8');
    expect(commit).not.toHaveBeenCalled();
    f.blur();
    expect(commit).toHaveBeenCalledWith('3/8');
    expect(f.shown()).toBe('0.5');
  });

  it('brings the shown value back into the draft after a refusal', () => {
    const f = field('0.5', () => false);
    f.focus();
    f.type('abc');
    f.blur();
    expect(f.state.draft).toBe('0.5');
    expect(f.state.committed).toBe(false);
  });

  it('Escape restores the shown value and commits nothing', () => {
    const commit = vi.fn(() => true);
    const f = field('12', commit);
    f.focus();
    f.type('99');
    const event = f.key('Escape');
    expect(commit).not.toHaveBeenCalled();
    expect(f.state).toMatchObject({ focused: false, cancel: false, committed: false, draft: '12' });
    expect(event.stopPropagation).toHaveBeenCalled();
  });

  it.each([
    [true, 1],
    [false, 0],
  ])('Enter commits, then runs onEnter only when the commit accepted (%s)', (accepts, enters) => {
    const onEnter = vi.fn();
    const commit = vi.fn(() => accepts);
    const f = field('1', commit, onEnter);
    f.focus();
    f.type('2');
    f.key('Enter');
    expect(commit).toHaveBeenCalledOnce();
    expect(onEnter).toHaveBeenCalledTimes(enters);
  });

  it('stops every key at the input, not only the ones it handles', () => {
    const f = field('1', () => true);
    f.focus();
    for (const k of ['a', 'Delete', 'z', ' ']) expect(f.key(k).stopPropagation).toHaveBeenCalled();
  });
});
