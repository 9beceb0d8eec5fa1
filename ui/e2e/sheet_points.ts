// Where a copy lies on the workspace's sheet view, for browser tests that
// click it as a user would: the sheet is fitted first (Zoom to Sheet), so the
// camera is the fit of the sheet to the view's size.
import type { Page } from 'playwright-core';
import type { PartInfo, Placement } from '../app/forms';
import { fitRect, partToSheet, sheetToScreen } from '../canvas/camera';

/** Right-clicks points across the copy's box until the part menu opens (a point may fall in a hole). */
export async function rightClickCopy(page: Page, part: PartInfo, placed: Placement, sheet: { w_mm: number; l_mm: number }): Promise<void> {
  await page.getByRole('button', { name: 'Zoom to Sheet' }).click();
  const host = await page.locator('.canvas-host').boundingBox();
  if (!host) throw new Error('The sheet view is not drawn.');
  const camera = fitRect({ minX: 0, minY: 0, maxX: sheet.w_mm, maxY: sheet.l_mm }, { width: host.width, height: host.height });
  const pose = { x: placed.x_mm, y: placed.y_mm, rotationDeg: placed.rotation_deg, mirrored: placed.mirrored };
  const fractions = [0, -0.3, 0.3, -0.4, 0.4];
  for (const fx of fractions) {
    for (const fy of fractions) {
      const at = sheetToScreen(camera, partToSheet(pose, { x: fx * part.w_mm, y: fy * part.h_mm }));
      await page.mouse.click(host.x + at.x, host.y + at.y, { button: 'right' });
      if (await page.getByRole('menu', { name: 'Part' }).isVisible()) return;
    }
  }
  throw new Error('No point of the copy opened the part menu.');
}

/** Double-clicks points across the copy's box until the part editor opens (a point may fall in a hole). */
export async function doubleClickCopy(page: Page, part: PartInfo, placed: Placement, sheet: { w_mm: number; l_mm: number }): Promise<void> {
  await page.getByRole('button', { name: 'Zoom to Sheet' }).click();
  const host = await page.locator('.canvas-host').boundingBox();
  if (!host) throw new Error('The sheet view is not drawn.');
  const camera = fitRect({ minX: 0, minY: 0, maxX: sheet.w_mm, maxY: sheet.l_mm }, { width: host.width, height: host.height });
  const pose = { x: placed.x_mm, y: placed.y_mm, rotationDeg: placed.rotation_deg, mirrored: placed.mirrored };
  for (const [fx, fy] of [[0, 0], [0.3, 0.3], [-0.3, -0.3], [0.4, -0.4]]) {
    const at = sheetToScreen(camera, partToSheet(pose, { x: fx * part.w_mm, y: fy * part.h_mm }));
    await page.mouse.dblclick(host.x + at.x, host.y + at.y);
    const opened = await page.getByRole('dialog', { name: `Edit ${part.name}` }).waitFor({ timeout: 3000 }).then(() => true, () => false);
    if (opened) return;
  }
  throw new Error('No point of the copy opened the part editor.');
}
