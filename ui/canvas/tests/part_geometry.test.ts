import { describe, expect, it } from 'vitest';
import type { PartInfo } from '../../app/forms';
import { badgeSize, badgeTransform, copyBounds, copyContains, hatchStale, lockBadge, thumbnailPath } from '../geometry/part_geometry';
import { partToSheet } from '../camera';

// A 100 x 50 plate with a 20 mm hole, and an L with its inner corner cut out.
const plate = {
  w_mm: 100,
  h_mm: 50,
  outline: [-50, -25, 50, -25, 50, 25, -50, 25],
  holes: [Array.from({ length: 32 }, (_, k) => [10 * Math.cos((k * Math.PI) / 16), 10 * Math.sin((k * Math.PI) / 16)]).flat()],
};
const ell = { w_mm: 100, h_mm: 100, outline: [-50, -50, 50, -50, 50, 0, 0, 0, 0, 50, -50, 50], holes: [] as number[][] };

describe('part geometry', () => {
  const still = { x: 500, y: 300, rotationDeg: 0, mirrored: false };

  it('counts a point in a hole as on the part and rejects the cut-out corner of an L', () => {
    expect(copyContains(plate, still, { x: 500, y: 300 })).toBe(true);
    expect(copyContains(plate, still, { x: 551, y: 300 })).toBe(false);
    expect(copyContains(ell, still, { x: 525, y: 325 })).toBe(false);
    expect(copyContains(ell, still, { x: 475, y: 325 })).toBe(true);
    const turned = { ...still, rotationDeg: 90 };
    expect(copyContains(plate, turned, { x: 500, y: 340 })).toBe(true);
    expect(copyContains(plate, turned, { x: 540, y: 300 })).toBe(false);
  });

  it('gives the rotated box of a 100 x 50 part at 30 degrees', () => {
    const b = copyBounds(plate, { ...still, rotationDeg: 30 });
    expect((b.maxX - b.minX).toFixed(1)).toBe('111.6');
    expect((b.maxY - b.minY).toFixed(1)).toBe('93.3');
  });

  it('keeps the lock badge upright and unmirrored on a copy at 135 degrees mirrored', () => {
    const pose = { x: 0, y: 0, rotationDeg: 135, mirrored: true };
    const own = badgeTransform(pose);
    // The badge's axes through its own transform inside the copy, then the copy's pose, stay the sheet's axes.
    const badgePose = { x: 0, y: 0, rotationDeg: own.rotationDeg, mirrored: own.mirrored };
    const up = partToSheet(pose, partToSheet(badgePose, { x: 0, y: 1 }));
    const right = partToSheet(pose, partToSheet(badgePose, { x: 1, y: 0 }));
    expect([up.x, up.y, right.x, right.y].map((v) => Math.round(v * 1e9) / 1e9 + 0)).toEqual([0, 1, 1, 0]);
    expect(badgeSize({ w_mm: 10, h_mm: 10 })).toBe(4);
    expect(badgeSize({ w_mm: 1000, h_mm: 1000 })).toBe(30);
    const badge = lockBadge(10);
    expect(badge.shackle.points.at(-1)).toEqual({ x: 2.8000000000000003, y: 2.5 });
  });

  it('rebuilds a hatch only beyond 0.35 in log zoom, and draws the thumbnail path with y up', () => {
    expect(hatchStale(null, 1)).toBe(true);
    expect(hatchStale(1, 1.4)).toBe(false);
    expect(hatchStale(1, 1.5)).toBe(true);
    const t = thumbnailPath({ ...plate, holes: [] } as unknown as PartInfo);
    expect(t.viewBox).toBe('-58 -58 116 116');
    expect(t.d).toBe('M-50 25L50 25L50 -25L-50 -25Z');
  });
});
