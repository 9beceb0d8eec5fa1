// Judges the kernel's exact orientation test against the npm robust-predicates
// package on near-degenerate triples: points nudged by a few ulps off a line,
// exactly collinear points with awkward coordinates, and random triples.
// Usage: node kernel_orient2d.mjs <torvane-dev> <source-root>; exit 77 when the
// package is not installed (scripts/setup installs it under tools/).
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [dev, root] = process.argv.slice(2);

let orient2d;
try {
  const require = createRequire(path.join(root, 'tools', 'package.json'));
  ({ orient2d } = await import(pathToFileURL(require.resolve('robust-predicates')).href));
} catch {
  console.error('robust-predicates is not installed under tools/');
  process.exit(77);
}

// A 32-bit generator so the triples are the same on every run.
let state = 0x9e3779b9;
function random() {
  state ^= state << 13; state >>>= 0;
  state ^= state >>> 17;
  state ^= state << 5; state >>>= 0;
  return state / 4294967296;
}

function nudge(x, ulps) {
  const buf = new DataView(new ArrayBuffer(8));
  buf.setFloat64(0, x);
  const bits = buf.getBigInt64(0) + BigInt(ulps) * (x >= 0 ? 1n : -1n);
  buf.setBigInt64(0, bits);
  return buf.getFloat64(0);
}

const triples = [];
// The classic grid: (0.5 + i ulp, 0.5 + j ulp) against (12, 12), (24, 24).
for (let i = -24; i <= 24; i++) {
  for (let j = -24; j <= 24; j++) {
    triples.push([nudge(0.5, i), nudge(0.5, j), 12, 12, 24, 24]);
  }
}
// Points on random lines, rounded to doubles, then nudged by up to 3 ulps.
for (let k = 0; k < 20000; k++) {
  const scale = 10 ** Math.floor(random() * 8 - 2);
  const ax = (random() - 0.5) * scale, ay = (random() - 0.5) * scale;
  const bx = (random() - 0.5) * scale, by = (random() - 0.5) * scale;
  const t = random() * 3 - 1;
  let cx = ax + t * (bx - ax), cy = ay + t * (by - ay);
  cx = nudge(cx, Math.floor(random() * 7) - 3);
  cy = nudge(cy, Math.floor(random() * 7) - 3);
  triples.push([ax, ay, bx, by, cx, cy]);
}
// Exactly collinear points with binary fractions, in every order.
for (let k = 0; k < 2000; k++) {
  const ax = Math.floor(random() * 1e6) / 1024, ay = Math.floor(random() * 1e6) / 1024;
  const dx = Math.floor(random() * 2000 - 1000) / 64, dy = Math.floor(random() * 2000 - 1000) / 64;
  const m = Math.floor(random() * 50) - 25;
  triples.push([ax, ay, ax + dx, ay + dy, ax + m * dx, ay + m * dy]);
  triples.push([ax + m * dx, ay + m * dy, ax, ay, ax + dx, ay + dy]);
}
// Random triples far from degenerate.
for (let k = 0; k < 2000; k++) {
  triples.push(Array.from({ length: 6 }, () => (random() - 0.5) * 1000));
}

const run = spawnSync(dev, ['kernel', 'orient2d', '-'], {
  input: JSON.stringify(triples), encoding: 'utf8', maxBuffer: 1 << 28,
});
if (run.status !== 0) {
  console.error('torvane-dev failed:', run.stderr);
  process.exit(1);
}
const ours = JSON.parse(run.stdout);

// The package's sign convention, read off one plainly counter-clockwise triple
// (its result for it is negative: it measures with y pointing down).
const ccwSign = Math.sign(orient2d(0, 0, 1, 0, 0, 1));
let failures = 0;
let zeros = 0;
let near = 0;
triples.forEach((t, k) => {
  const want = Math.sign(orient2d(...t)) * ccwSign;
  if (want === 0) zeros++;
  const naive = (t[0] - t[4]) * (t[3] - t[5]) - (t[1] - t[5]) * (t[2] - t[4]);
  if (Math.sign(naive) !== want) near++;
  if (ours[k] !== want + 0) {
    if (failures < 20) console.error(`triple ${JSON.stringify(t)}: ours ${ours[k]}, robust-predicates ${want}`);
    failures++;
  }
});
console.log(`${triples.length} triples, ${zeros} collinear, ${near} where the plain formula errs, ${failures} disagreements`);
process.exit(failures === 0 && near > 0 ? 0 : 1);
