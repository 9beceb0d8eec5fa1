// The service's answers that its procedures and the in-memory fake share:
// the failure texts a caller sees, what makes a pushed record valid, and
// which copy of a record the service keeps.
import type { SyncKind } from '../app/forms';

export const ruleTexts = {
  signedOut: 'Sign in first.',
  notMember: "You aren't a member of that company.",
  notAdmin: 'Only an admin of the company can do that.',
  badInvite: "That invite code doesn't work: it was used or it expired. Ask an admin for a new one.",
  badRole: 'A role is admin or member.',
  badLabels: 'Labels are taken in blocks of 1 to 1000 sheets (S) or remnants (R).',
  labelsRunOut: 'Label numbers end at 4294967295: there is no room for that block.',
  lastAdmin: 'The company needs an admin: make another member an admin first.',
  tooLarge: 'A record can hold at most 1 MB of data.',
} as const;

/** How far ahead of the service's own time a pushed time may be. */
export const stampToleranceMs = 60_000;

/** The refusal of a push stamped `minutes` (rounded up) ahead of the service's time. */
export const clockAheadText = (minutes: number) =>
  `This computer's clock is ahead of the company's service by ${minutes} minutes. Set the clock right, then sync again.`;

/** A time as the service tells it: UTC at whole microseconds. */
export const serviceTimeText = (ms: number) => new Date(Math.floor(ms)).toISOString().replace('Z', '000Z');

/**
 * Where a block of `howMany` labels starts: above `above`, but at most one
 * block past the counter, so that one call cannot use up the numbers.
 */
export const labelBlockStart = (next: number, howMany: number, above: number) =>
  Math.max(next, Math.min(Math.max(above, 0) + 1, next + howMany));

export const syncKinds: readonly SyncKind[] = ['stock_item', 'cut', 'preset', 'machine', 'costs'];

const rfc3339 = /^(\d{4}-\d{2}-\d{2})[Tt ](\d{2}:\d{2}:\d{2})(?:\.(\d+))?([Zz]|[+-]\d{2}:\d{2})$/;
const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** The highest label number: the computers hold them as unsigned 32-bit numbers. */
export const lastLabel = 4_294_967_295;

/** The most data one record may hold, in bytes of its compact JSON text. */
export const recordDataLimit = 1_000_000;

/** The bytes of the data's compact JSON text. */
export const dataBytes = (data: unknown): number => new TextEncoder().encode(JSON.stringify(data ?? null)).length;

/** Kinds whose newer stored copy is kept; the others are settled by their text on the computers. */
export const datedKinds: readonly SyncKind[] = ['stock_item', 'cut'];

/** A valid time text at whole microseconds since the epoch, the digits below dropped, as the computers compare times. */
export function wholeMicroseconds(time: string): bigint {
  const [, day, clock, fraction = '', zone] = rfc3339.exec(time)!;
  const seconds = BigInt(Date.parse(`${day}T${clock}${zone.toUpperCase()}`) / 1000);
  return seconds * 1_000_000n + BigInt(fraction.padEnd(6, '0').slice(0, 6));
}

/** A record's id by its kind: a preset's own id, the word costs for the cost rates, a UUID for the rest. */
function validRecordId(kind: SyncKind, id: string): boolean {
  if (kind === 'preset') return /^[a-z0-9-]{1,64}$/.test(id);
  if (kind === 'costs') return id === 'costs';
  return uuidPattern.test(id);
}

/** The id as the service keeps it: a UUID in its lowercase form. */
export const storedRecordId = (kind: SyncKind, id: string): string => (kind === 'preset' || kind === 'costs' ? id : id.toLowerCase());

/** A pushed item the service stores: one of the five kinds, an id of its kind, a time, and an object unless deleted. */
export function validPushItem(item: { kind?: unknown; id?: unknown; updated?: unknown; data?: unknown; deleted?: unknown }): boolean {
  if (!syncKinds.includes(item.kind as SyncKind)) return false;
  if (typeof item.id !== 'string' || !validRecordId(item.kind as SyncKind, item.id)) return false;
  if (typeof item.updated !== 'string' || !rfc3339.test(item.updated) || Number.isNaN(Date.parse(item.updated))) return false;
  const deleted = item.deleted === true;
  const isObject = item.data !== null && typeof item.data === 'object' && !Array.isArray(item.data);
  return deleted || isObject;
}

/** Invitation codes: 8 of these 32 characters, without the look-alikes 0/O and 1/I. */
export const inviteAlphabet = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';

/** A typed code as stored: no white space, upper case. */
export const normalInviteCode = (code: string) => code.replace(/\s+/g, '').toUpperCase();
