import { describe, expect, it } from 'vitest';
import { SheetCamera, fitRect, partToSheet, sheetToPart, sheetToScreen, toWorld, zoomAt } from '../camera';

describe('camera', () => {
  it('keeps the sheet point under the cursor and clamps the zoom', () => {
    const c = { x: 100, y: 500, zoom: 2 };
    const before = toWorld(c, 320, 240);
    const z = zoomAt(c, 320, 240, 1.5);
    expect(toWorld(z, 320, 240).x).toBeCloseTo(before.x, 9);
    expect(toWorld(z, 320, 240).y).toBeCloseTo(before.y, 9);
    expect(zoomAt(c, 0, 0, 1e6).zoom).toBe(400);
    expect(zoomAt(c, 0, 0, 1e-6).zoom).toBe(0.01);
  });

  it('fits a zero-size box at 400 and a canvas smaller than the insets into a 1 x 1 area', () => {
    expect(fitRect({ minX: 5, minY: 5, maxX: 5, maxY: 5 }, { width: 800, height: 600 }).zoom).toBe(400);
    const tiny = fitRect({ minX: 0, minY: 0, maxX: 100, maxY: 50 }, { width: 60, height: 30 });
    expect(tiny.zoom).toBe(0.01);
    // The box centre sits at the centre of the 1 x 1 free area.
    expect(sheetToScreen(tiny, { x: 50, y: 25 })).toEqual({ x: 40.5, y: 72.5 });
  });

  it('places a local point of a turned and a mirrored copy', () => {
    const pose = { x: 200, y: 100, rotationDeg: 90, mirrored: false };
    const p = partToSheet(pose, { x: 10, y: 0 });
    expect([p.x, p.y].map((v) => Math.round(v * 1e9) / 1e9)).toEqual([200, 110]);
    const m = partToSheet({ ...pose, mirrored: true }, { x: 10, y: 0 });
    expect([m.x, m.y].map((v) => Math.round(v * 1e9) / 1e9)).toEqual([200, 90]);
    const back = sheetToPart({ ...pose, mirrored: true }, m);
    expect(back.x).toBeCloseTo(10, 9);
    expect(back.y).toBeCloseTo(0, 9);
  });

  it('inverts sheet to screen within 1e-9 on random points', () => {
    let seed = 11;
    const r = () => ((seed = (seed * 48271) % 2147483647) / 2147483647);
    for (let i = 0; i < 200; i++) {
      const c = { x: r() * 2000 - 1000, y: r() * 2000 - 1000, zoom: 0.01 + r() * 50 };
      const p = { x: r() * 3000, y: r() * 1500 };
      const s = sheetToScreen(c, p);
      const w = toWorld(c, s.x, s.y);
      expect(Math.abs(w.x - p.x)).toBeLessThan(1e-9);
      expect(Math.abs(w.y - p.y)).toBeLessThan(1e-9);
    }
  });

  it('fits at 100 %, focuses four times closer, keeps the centre on a resize and acts once per token', () => {
    const cam = new SheetCamera();
    cam.sheet = { w_mm: 3000, l_mm: 1500 };
    cam.resize(1280, 800);
    expect(cam.zoomPercent()).toBe(100);
    expect(cam.labelScale()).toBe(1);
    const fit = cam.fitZoom();
    cam.focusOn({ x: 10, y: 20 });
    expect(cam.camera.zoom).toBeCloseTo(4 * fit, 12);
    expect(sheetToScreen(cam.camera, { x: 10, y: 20 })).toEqual({ x: 640, y: 400 });
    const centre = toWorld(cam.camera, 640, 400);
    cam.resize(1480, 800);
    const moved = toWorld(cam.camera, 740, 400);
    expect(moved.x).toBeCloseTo(centre.x, 9);
    expect(moved.y).toBeCloseTo(centre.y, 9);

    expect(cam.handle({ kind: 'fit-sheet', token: 5 })).toBe(true);
    expect(cam.handle({ kind: 'fit-sheet', token: 5 })).toBe(false);
    expect(cam.handle({ kind: 'zoom', factor: 2, token: 6 })).toBe(true);
    expect(cam.zoomPercent()).toBe(200);
  });

  // The workspace's canvas at 1366 px wide, then at the window's smallest (1100 px) and back.
  const sizes: [number, number][] = [[782, 688], [568, 620], [782, 688]];
  const inView = (cam: SheetCamera, box: { minX: number; minY: number; maxX: number; maxY: number }) => {
    const a = sheetToScreen(cam.camera, { x: box.minX, y: box.maxY });
    const b = sheetToScreen(cam.camera, { x: box.maxX, y: box.minY });
    return a.x >= 0 && a.y >= 0 && b.x <= cam.view.width && b.y <= cam.view.height;
  };

  it.each([
    ['fitted to the sheet', (cam: SheetCamera) => cam.fitSheet(), 'sheet'],
    ['fitted to everything', (cam: SheetCamera) => cam.fitAll(), 'all'],
  ] as const)('keeps the camera %s on every new canvas size', (_, fit, kind) => {
    const cam = new SheetCamera();
    cam.sheet = { w_mm: 2500, l_mm: 1250 };
    cam.tray = { minX: 2650, minY: 0, maxX: 3775, maxY: 1250 };
    cam.bed = { minX: 0, minY: 0, maxX: 3000, maxY: 1500 };
    cam.resize(...sizes[0]);
    fit(cam);
    for (const size of sizes) {
      cam.resize(...size);
      const fitted = new SheetCamera();
      Object.assign(fitted, { sheet: cam.sheet, tray: cam.tray, bed: cam.bed, view: cam.view });
      if (kind === 'sheet') fitted.fitSheet();
      else fitted.fitAll();
      expect(cam.camera).toEqual(fitted.camera);
      // Fitting everything keeps the bed's outline and the tray in view too.
      expect(inView(cam, kind === 'sheet' ? { minX: 0, minY: 0, maxX: 2500, maxY: 1250 } : { minX: 0, minY: 0, maxX: 3775, maxY: 1500 })).toBe(true);
    }
  });

  it('fits a tray that gained copies or grew into view while the camera is as a fit left it, and leaves a moved camera', () => {
    const tray = { minX: 2650, minY: 0, maxX: 3775, maxY: 1250 };
    const wider = { ...tray, maxX: 5200 };
    const cases: [string, (cam: SheetCamera) => void, typeof tray, boolean, boolean][] = [
      ['copies raised after a fit to the sheet', (cam) => cam.fitSheet(), tray, true, true],
      ['a tray grown past the fitted one', (cam) => cam.fitAll(), wider, false, true],
      ['a moved camera', (cam) => (cam.fitAll(), cam.panBy(10, 0)), wider, true, false],
      ['copies taken out of the tray', (cam) => cam.fitSheet(), { ...tray, maxX: 3200 }, false, false],
    ];
    for (const [name, fit, next, more, refits] of cases) {
      const cam = new SheetCamera();
      cam.sheet = { w_mm: 2500, l_mm: 1250 };
      cam.tray = tray;
      cam.resize(...sizes[0]);
      fit(cam);
      const before = cam.camera;
      cam.trayChanged(next, more);
      expect(inView(cam, { minX: 0, minY: 0, maxX: next.maxX, maxY: 1250 }), name).toBe(refits);
      if (!refits) expect(cam.camera, name).toEqual(before);
    }
  });

  it('keeps the centre and the zoom on a new canvas size once the camera was moved, and ignores a canvas not laid out', () => {
    const cam = new SheetCamera();
    cam.sheet = { w_mm: 2500, l_mm: 1250 };
    cam.resize(1, 1);
    cam.resize(...sizes[0]);
    expect(cam.zoomPercent()).toBe(100);
    cam.zoomCenter(1.4);
    const zoom = cam.camera.zoom;
    const centre = toWorld(cam.camera, sizes[0][0] / 2, sizes[0][1] / 2);
    cam.resize(...sizes[1]);
    const now = toWorld(cam.camera, sizes[1][0] / 2, sizes[1][1] / 2);
    expect([now.x, now.y, cam.camera.zoom]).toEqual([expect.closeTo(centre.x, 9), expect.closeTo(centre.y, 9), zoom]);
  });
});
