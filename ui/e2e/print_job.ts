// The job of the printed setup sheet's browser check: three parts in list
// order, copies on sheets 0 and 2 (sheet 1 empty), the second part an L
// placed mirrored and turned 90°, the sheet cut from a stock piece with an
// earlier cut.
import type { Instance, PartInfo, Placement } from '../app/forms.ts';

export const printSheet = { w_mm: 1000, l_mm: 600, label: null, cut: [[0, 0, 120, 0, 120, 80, 0, 80]] };

const box = (id: string, name: string, outline: number[], w: number, h: number): PartInfo => ({
  id, name, file_name: `${name}.dxf`, w_mm: w, h_mm: h, area_mm2: w * h, hole_count: 0, placeable: true, issues: [],
  outline, holes: [], outer_id: 1, hole_ids: [], hole_diameters: [], mark_diameters: [], marks: [], open_lines: [],
  features: [], sides: [], bevels: [],
});

/** The L of the second part, in its frame: the bottom strip and the left column of a 300 x 200 box. */
export const ell = [-150, -100, 150, -100, 150, 0, -50, 0, -50, 100, -150, 100];

/** Whether a point of the part frame is on the L. */
export function onEll(x: number, y: number): boolean {
  if (x < -150 || x > 150 || y < -100 || y > 100) return false;
  return y <= 0 || x <= -50;
}

export const printParts: PartInfo[] = [
  box('p-gusset', 'Gusset', [-40, -30, 40, -30, 40, 30, -40, 30], 80, 60),
  box('p-ell', 'Ell', ell, 300, 200),
  box('p-rib', 'Rib', [-60, -15, 60, -15, 60, 15, -60, 15], 120, 30),
];

export const ellPlacement: Placement = { x_mm: 550, y_mm: 300, rotation_deg: 90, mirrored: true, sheet: 0 };

const place = (id: string, part: string, placed: Placement): Instance => ({ id, part_id: part, placed, locked: false, mirrored: placed.mirrored });

export const printCopies: Instance[] = [
  place('c-gusset', 'p-gusset', { x_mm: 150, y_mm: 450, rotation_deg: 0, mirrored: false, sheet: 0 }),
  place('c-ell', 'p-ell', ellPlacement),
  place('c-rib-0', 'p-rib', { x_mm: 850, y_mm: 100, rotation_deg: 0, mirrored: false, sheet: 0 }),
  place('c-rib-2', 'p-rib', { x_mm: 300, y_mm: 300, rotation_deg: 0, mirrored: false, sheet: 2 }),
];
