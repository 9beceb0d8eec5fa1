// The draft-and-commit cycle of the page's text inputs, free of any framework:
// an input shows a draft while it has focus and hands it to its commit only
// when the user leaves the field or presses Enter; Escape drops the draft.
// Keys typed into a field are stopped there, so the page's shortcuts never
// see them.

/** The per-input state; one lives in each input and nowhere else. */
export class DraftState {
  draft = '';
  focused = false;
  cancel = false;
  committed = false;
}

/** Takes the text and says whether it was accepted. */
export type Commit = (text: string) => boolean;

/** The few members of a key event the cycle uses (a DOM or React event fits). */
export interface DraftKeyEvent {
  key: string;
  stopPropagation(): void;
  preventDefault(): void;
  currentTarget: { blur(): void };
}

export interface DraftBinding {
  value: string;
  onFocus(event: { currentTarget: { select(): void } }): void;
  onChange(event: { currentTarget: { value: string } }): void;
  onBlur(): void;
  onKeyDown(event: DraftKeyEvent): void;
  onKeyUp(event: { stopPropagation(): void }): void;
}

/**
 * Binds `state` to an input: `shown` is the current value as the control
 * formats it, `changed` asks the owner to draw again after the state moved.
 */
export function draftCommit(
  state: DraftState,
  shown: string,
  commit: Commit,
  onEnter?: () => void,
  changed: () => void = () => {},
): DraftBinding {
  const leave = () => {
    state.focused = false;
    if (state.cancel) {
      state.cancel = false;
      state.committed = false;
    } else {
      state.committed = commit(state.draft);
      if (!state.committed) state.draft = shown;
    }
    changed();
  };
  return {
    value: state.focused ? state.draft : shown,
    onFocus(event) {
      state.focused = true;
      state.draft = shown;
      event.currentTarget.select();
      changed();
    },
    onChange(event) {
      state.draft = event.currentTarget.value;
      changed();
    },
    onBlur() {
      if (state.focused) leave();
    },
    onKeyDown(event) {
      event.stopPropagation();
      if (event.key === 'Enter') {
        event.preventDefault();
        // Leaving runs the commit (through the blur, or directly when the
        // element was not focused), so a refused entry never reaches onEnter.
        state.committed = false;
        event.currentTarget.blur();
        if (state.focused) leave();
        if (state.committed && onEnter) onEnter();
      } else if (event.key === 'Escape') {
        event.preventDefault();
        state.cancel = true;
        state.draft = shown;
        event.currentTarget.blur();
        if (state.focused) leave();
      }
    },
    onKeyUp(event) {
      event.stopPropagation();
    },
  };
}
