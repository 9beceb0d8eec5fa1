// The sheet view as the screens mount it: the view and its renderer are a
// chunk of their own, loaded at the first mount, so the start screen never
// waits for the renderer. Until the chunk is there, the empty canvas host
// holds the view's place (the view's own first frame looks the same).
import { lazy, Suspense } from 'react';
import { cx } from '../styles/classes';
import type { SheetScene } from './sheet_scene';

/** Loads the view's chunk (once; later calls share the first load). */
export const loadSheetView = () => import('./sheet_view');

const Loaded = lazy(() => loadSheetView().then((m) => ({ default: m.SheetView })));

export function LazySheetView(props: { onScene?: (scene: SheetScene | null) => void }) {
  return (
    <Suspense fallback={<div className={cx('canvas-host')} data-ready="false" />}>
      <Loaded {...props} />
    </Suspense>
  );
}
