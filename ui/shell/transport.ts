// The one module that knows the page server's HTTP form: the launch token from
// its cookie, calls as POST /invoke/<name>, the event stream on /events with
// its progress channels, and plain requests for the page storage and the
// shell's own operations. Failures are thrown as the raw values the server
// answered; the command bridge turns them into the page's error.

export type EventCallback = (payload: unknown) => void;

/** The launch token that the launch address left in this port's cookie, or null outside the app. */
export function readLaunchToken(cookies: string, port: string): string | null {
  const name = `torvane-${port}=`;
  for (const part of cookies.split(';')) {
    const pair = part.trim();
    if (pair.startsWith(name)) return pair.slice(name.length) || null;
  }
  return null;
}

const token: string | null =
  typeof document === 'undefined' ? null : readLaunchToken(document.cookie, location.port);

/** Whether the page runs in the program's own window; fixed at load. */
export const inApp: boolean = token !== null;

/** A failure the server answered with a status the page does not read as a command's answer. */
export class TransportError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'TransportError';
  }
}

/** A request to the page's own origin carrying the launch token. */
export async function request(method: 'GET' | 'POST' | 'PUT', path: string, body?: unknown): Promise<Response> {
  const headers: Record<string, string> = { 'X-Torvane-Token': token ?? '' };
  const init: RequestInit = { method, headers, cache: 'no-store' };
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  return fetch(path, init);
}

// ---- Event stream ----

interface Waiter {
  id: number;
  resolve: () => void;
}

/** The wait before opening the stream again after the browser gave up on it: 0.5 s doubling to 5 s. */
export function reopenDelayMs(failures: number): number {
  return Math.min(5000, 500 * 2 ** Math.max(0, failures));
}

class EventStream {
  private source: EventSource | null = null;
  private seen = 0;
  private waiters: Waiter[] = [];
  private listeners = new Map<string, Set<EventCallback>>();
  private routes = new Map<number, EventCallback>();
  private nextChannel = 1;
  private openPromise: Promise<void> | null = null;
  /** The stream is lost and not open again yet. */
  private lost = false;
  /** Reopenings in a row that did not get the stream back. */
  private failures = 0;
  /** The progress gap of this loss has been reported. */
  private gapReported = false;

  /** Opens the stream once; settles at its first open (or when the browser first gives up on it). */
  open(): Promise<void> {
    this.openPromise ??= new Promise<void>((resolve) => this.connect(resolve));
    return this.openPromise;
  }

  private connect(settle: () => void): void {
    // A new stream carries no Last-Event-ID header: the query names the last
    // event this page had, so the server sends what it still holds after it.
    const source = new EventSource(this.seen > 0 ? `/events?last-event-id=${this.seen}` : '/events');
    this.source = source;
    this.attached.clear();
    source.addEventListener('open', () => {
      this.lost = false;
      this.failures = 0;
      this.gapReported = false;
      settle();
    });
    source.addEventListener('error', () => {
      // While the browser reconnects by itself the state is CONNECTING; once
      // it gives up (CLOSED) it delivers nothing more, so the page opens a new stream.
      if (source.readyState !== EventSource.CLOSED || this.source !== source) return;
      settle();
      this.lose();
      setTimeout(() => this.connect(() => {}), reopenDelayMs(this.failures++));
    });
    source.addEventListener('channel', (e) => this.onEvent(e as MessageEvent, 'channel'));
    for (const name of this.listeners.keys()) this.attach(name);
  }

  /** No call may wait for a stream that is gone: the waiting ones go on with a gap in their progress. */
  private lose(): void {
    this.lost = true;
    const waiting = this.waiters.splice(0);
    for (const w of waiting) w.resolve();
    if (waiting.length > 0) this.reportGap();
  }

  private reportGap(): void {
    if (this.gapReported) return;
    this.gapReported = true;
    void invoke('report_ui_error', { message: 'The event stream was lost: progress messages of a call may be missing.' }).catch(() => {});
  }

  private attached = new Set<string>();
  private attach(name: string): void {
    if (!this.source || name === 'channel' || this.attached.has(name)) return;
    this.attached.add(name);
    this.source.addEventListener(name, (e) => this.onEvent(e as MessageEvent, name));
  }

  private onEvent(e: MessageEvent, name: string): void {
    const id = Number(e.lastEventId);
    // A replay after a reconnect starts after the last id the browser had;
    // anything at or below what was seen is not delivered twice.
    if (Number.isFinite(id) && id > 0 && id <= this.seen) return;
    let payload: unknown;
    try {
      payload = JSON.parse(String(e.data));
    } catch {
      payload = null;
    }
    if (name === 'channel') {
      const { channel, message } = (payload ?? {}) as { channel?: number; message?: unknown };
      if (typeof channel === 'number') this.routes.get(channel)?.(message);
    } else {
      for (const cb of [...(this.listeners.get(name) ?? [])]) cb(payload);
    }
    if (Number.isFinite(id) && id > 0) this.release(id);
  }

  private release(id: number): void {
    this.seen = Math.max(this.seen, id);
    const ready = this.waiters.filter((w) => w.id <= this.seen);
    this.waiters = this.waiters.filter((w) => w.id > this.seen);
    for (const w of ready) w.resolve();
  }

  /** Settles once the stream has passed the event with this id (at once when it has). */
  passed(id: number): Promise<void> {
    if (!(id > this.seen)) return Promise.resolve();
    if (this.lost) {
      this.reportGap();
      return Promise.resolve();
    }
    return new Promise((resolve) => this.waiters.push({ id, resolve }));
  }

  listen(name: string, cb: EventCallback): () => void {
    let set = this.listeners.get(name);
    if (!set) this.listeners.set(name, (set = new Set()));
    set.add(cb);
    this.attach(name);
    return () => set.delete(cb);
  }

  channel(cb: EventCallback): number {
    const id = this.nextChannel++;
    this.routes.set(id, cb);
    return id;
  }

  dropChannel(id: number): void {
    this.routes.delete(id);
  }
}

const stream = new EventStream();

/** Opens the event stream (once) and settles when it is open. */
export function openEvents(): Promise<void> {
  return stream.open();
}

/** Calls `cb` with the parsed payload of every named event; answers the way to stop. */
export function listen(event: string, cb: EventCallback): () => void {
  return stream.listen(event, cb);
}

/** A progress channel for one call: its id goes in the call's arguments. */
export interface ProgressChannel {
  id: number;
}

export function makeChannel(cb: EventCallback): ProgressChannel {
  return { id: stream.channel(cb) };
}

/**
 * POST /invoke/<name>. Answers the command's JSON answer; throws the rejected
 * JSON value (400), the server's plain text (404 for an unknown command, 500)
 * or a TransportError. Settles
 * only once every message its channels sent has reached them.
 */
export async function invoke(name: string, args: Record<string, unknown>, channels: ProgressChannel[] = []): Promise<unknown> {
  try {
    // The stream starts after the events already made: it must be open before
    // a channel's first message is sent.
    await stream.open();
    let res: Response;
    try {
      res = await request('POST', `/invoke/${encodeURIComponent(name)}`, args);
    } catch (e) {
      throw new TransportError(`Torvane didn't answer the call ${name}: ${e instanceof Error ? e.message : String(e)}`);
    }
    const text = await res.text();
    const lastEvent = Number(res.headers.get('X-Torvane-Last-Event') ?? 0);
    if (res.status === 200 || res.status === 400 || res.status === 404 || res.status === 500) await stream.passed(lastEvent);
    if (res.status === 200) return text === '' ? null : JSON.parse(text);
    if (res.status === 400) throw parseOr(text);
    // A fault, or a command this program doesn't have: its plain text.
    if (res.status === 404 || res.status === 500) throw text;
    throw new TransportError(`Torvane refused the call ${name} (status ${res.status}).`);
  } finally {
    for (const c of channels) stream.dropChannel(c.id);
  }
}

function parseOr(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/** POST /shell/<operation>: the answer's JSON (200); throws the JSON failure (400) or a TransportError. */
export async function shellOperation(operation: string, body: unknown = {}): Promise<unknown> {
  let res: Response;
  try {
    res = await request('POST', `/shell/${operation}`, body);
  } catch (e) {
    throw new TransportError(`Torvane didn't answer ${operation}: ${e instanceof Error ? e.message : String(e)}`);
  }
  const text = await res.text();
  if (res.status === 200) return text === '' ? null : parseOr(text);
  if (res.status === 400) throw parseOr(text);
  throw new TransportError(`Torvane refused ${operation} (status ${res.status}).`);
}
