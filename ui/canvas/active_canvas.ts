// The one holder of the live sheet view: set when its renderer has started,
// cleared when it is torn down; the keyboard reads it to cancel a drag.

export interface ActiveCanvas {
  scene: unknown;
  controller: { cancelDrag(): boolean; detach(): void };
}

let active: ActiveCanvas | null = null;

export const activeCanvas = {
  get: (): ActiveCanvas | null => active,
  set: (canvas: ActiveCanvas | null): void => {
    active = canvas;
  },
};
