// Where a copy lies on the workspace's sheet view, for browser tests that
// click it as a user would: the sheet is fitted first (Zoom to Sheet), so the
// camera is the fit of the sheet to the view's size, and the point clicked is
// one on the part's material (inside its outline, off its holes), found from
// its geometry, so that one click is enough and the test waits for what it
// opens rather than trying point after point against a clock.
import type { Page } from 'playwright-core';
import type { FlatPoints, PartInfo, Placement } from '../app/forms';
import { fitRect, partToSheet, sheetToScreen } from '../canvas/camera';

type Point = { x: number; y: number };

function inside(ring: FlatPoints, p: Point): boolean {
  let on = false;
  for (let i = 0, j = ring.length - 2; i + 1 < ring.length; j = i, i += 2) {
    const [xi, yi, xj, yj] = [ring[i], ring[i + 1], ring[j], ring[j + 1]];
    if (yi > p.y !== yj > p.y && p.x < ((xj - xi) * (p.y - yi)) / (yj - yi) + xi) on = !on;
  }
  return on;
}

function distanceToRing(ring: FlatPoints, p: Point): number {
  let best = Infinity;
  for (let i = 0, j = ring.length - 2; i + 1 < ring.length; j = i, i += 2) {
    const [ax, ay, bx, by] = [ring[j], ring[j + 1], ring[i], ring[i + 1]];
    const dx = bx - ax;
    const dy = by - ay;
    const t = dx === 0 && dy === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - ax) * dx + (p.y - ay) * dy) / (dx * dx + dy * dy)));
    best = Math.min(best, Math.hypot(p.x - ax - t * dx, p.y - ay - t * dy));
  }
  return best;
}

/** The point of the part's frame on its material farthest from every edge, over a grid across its outline's box. */
export function pointOnMaterial(part: Pick<PartInfo, 'outline' | 'holes'>): Point {
  const xs = part.outline.filter((_, i) => i % 2 === 0);
  const ys = part.outline.filter((_, i) => i % 2 === 1);
  const [x0, x1, y0, y1] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
  let best: { p: Point; room: number } | null = null;
  const n = 40;
  for (let i = 1; i < n; i++) {
    for (let j = 1; j < n; j++) {
      const p = { x: x0 + ((x1 - x0) * i) / n, y: y0 + ((y1 - y0) * j) / n };
      if (!inside(part.outline, p) || part.holes.some((h) => inside(h, p))) continue;
      const room = Math.min(distanceToRing(part.outline, p), ...part.holes.map((h) => distanceToRing(h, p)));
      if (!best || room > best.room) best = { p, room };
    }
  }
  if (!best) throw new Error('The part has no material to click.');
  return best.p;
}

/** Where on the page a point of the copy's material lies, once the sheet is fitted into the view. */
async function copyPoint(page: Page, part: PartInfo, placed: Placement, sheet: { w_mm: number; l_mm: number }): Promise<Point> {
  await page.getByRole('button', { name: 'Zoom to Sheet' }).click();
  const host = await page.locator('.canvas-host').boundingBox();
  if (!host) throw new Error('The sheet view is not drawn.');
  const camera = fitRect({ minX: 0, minY: 0, maxX: sheet.w_mm, maxY: sheet.l_mm }, { width: host.width, height: host.height });
  const pose = { x: placed.x_mm, y: placed.y_mm, rotationDeg: placed.rotation_deg, mirrored: placed.mirrored };
  const at = sheetToScreen(camera, partToSheet(pose, pointOnMaterial(part)));
  return { x: host.x + at.x, y: host.y + at.y };
}

/** Right-clicks the copy and waits for the part menu. */
export async function rightClickCopy(page: Page, part: PartInfo, placed: Placement, sheet: { w_mm: number; l_mm: number }): Promise<void> {
  const at = await copyPoint(page, part, placed, sheet);
  await page.mouse.click(at.x, at.y, { button: 'right' });
  await page.getByRole('menu', { name: 'Part' }).waitFor();
}

/** Double-clicks the copy and waits for the part editor. */
export async function doubleClickCopy(page: Page, part: PartInfo, placed: Placement, sheet: { w_mm: number; l_mm: number }): Promise<void> {
  const at = await copyPoint(page, part, placed, sheet);
  await page.mouse.dblclick(at.x, at.y);
  await page.getByRole('dialog', { name: `Edit ${part.name}` }).waitFor();
}
