// The update check's page functions: the release manifest's address under the
// hosted service's base address, and reading and comparing version texts.

export function manifestUrl(base: string): string | null {
  const trimmed = base.trim().replace(/\/+$/, '');
  return trimmed === '' ? null : `${trimmed}/storage/v1/object/public/downloads/latest.json`;
}

/** "1.0.22" -> [1, 0, 22]; anything but three runs of digits -> null. */
export function parseVersion(text: string): [number, number, number] | null {
  const m = /^(\d+)\.(\d+)\.(\d+)$/.exec(text.trim());
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

/** The manifest's readable version text, trimmed, or null. */
export function manifestVersion(value: unknown): string | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = (value as { version?: unknown }).version;
  return typeof v === 'string' && parseVersion(v) ? v.trim() : null;
}

/** Whether version a is newer than version b; false when either is unreadable. */
export function isNewerVersion(a: string, b: string): boolean {
  const pa = parseVersion(a);
  const pb = parseVersion(b);
  if (!pa || !pb) return false;
  for (let i = 0; i < 3; i++) if (pa[i] !== pb[i]) return pa[i] > pb[i];
  return false;
}
