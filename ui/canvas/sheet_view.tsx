// The sheet view's React host: starts the scene on mount and tears it down
// on unmount, one after another on one shared queue (so a quick remount, as
// strict mode does, waits for the previous teardown and no renderer leaks),
// registers the scene with its controller in `activeCanvas`, and shows the
// failure paragraph when no renderer starts.
import { useEffect, useRef, useState } from 'react';
import { services } from '../app/services';
import { paletteFor } from '../styles/palettes';
import { theme } from '../styles/theme';
import { cx } from '../styles/classes';
import { activeCanvas, type ActiveCanvas } from './active_canvas';
import { createCanvasController } from './canvas_controller';
import { wireScene } from './scene_wiring';
import { SheetScene } from './sheet_scene';

export type CanvasController = ActiveCanvas['controller'];
export type ControllerFactory = (scene: SheetScene) => CanvasController;

let controllerFactory: ControllerFactory | null = createCanvasController;

/** The canvas controller's maker (the canvas controller; null makes none). */
export function setControllerFactory(factory: ControllerFactory | null): void {
  controllerFactory = factory;
}

let queue: Promise<unknown> = Promise.resolve();

/** Runs a start or a teardown after every one queued before it. */
function enqueue(step: () => Promise<void> | void): Promise<void> {
  const next = queue.then(step, step);
  queue = next.catch(() => undefined);
  return next;
}

export const failureText = (message: string) => `The canvas couldn't start (${message}). Update your graphics driver, then restart Torvane.`;

/** Scenes started by sheet views and not yet torn down (the test pages read it). */
export const liveScenes = new Set<SheetScene>();

export function SheetView({ onScene }: { onScene?: (scene: SheetScene | null) => void }) {
  const hostRef = useRef<HTMLDivElement>(null);
  const [ready, setReady] = useState(false);
  const [failed, setFailed] = useState<string | null>(null);
  const onSceneRef = useRef(onScene);
  onSceneRef.current = onScene;

  useEffect(() => {
    const host = hostRef.current!;
    let unmounted = false;
    let scene: SheetScene | null = null;
    let controller: CanvasController | null = null;
    let unwire: (() => void) | null = null;
    let pair: ActiveCanvas | null = null;

    void enqueue(async () => {
      if (unmounted) return;
      try {
        scene = await SheetScene.create(host, paletteFor(theme().currentIsDark()), () => unmounted);
      } catch (e) {
        const message = e instanceof Error ? e.message : String(e);
        void services.api.reportUiError(`Canvas failed to start: ${message}`).catch(() => undefined);
        if (!unmounted) setFailed(message);
        return;
      }
      if (!scene) return;
      liveScenes.add(scene);
      controller = controllerFactory ? controllerFactory(scene) : null;
      if (controller) {
        pair = { scene, controller };
        activeCanvas.set(pair);
      }
      unwire = wireScene(scene);
      onSceneRef.current?.(scene);
      setReady(true);
    });

    return () => {
      unmounted = true;
      void enqueue(() => {
        unwire?.();
        controller?.detach();
        if (pair && activeCanvas.get() === pair) activeCanvas.set(null);
        if (scene) {
          onSceneRef.current?.(null);
          liveScenes.delete(scene);
          scene.destroy();
        }
      });
    };
  }, []);

  return (
    <div ref={hostRef} className={cx('canvas-host')} data-ready={ready ? 'true' : 'false'}>
      {failed !== null && <p className={cx('canvas-failed')}>{failureText(failed)}</p>}
    </div>
  );
}
