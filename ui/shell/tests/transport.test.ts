import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { toAppError } from '../../app/bridge';

// A stand-in for the browser's EventSource: opens at once and lets the test
// deliver events with ids.
class FakeSource {
  static last: FakeSource | null = null;
  static CLOSED = 2;
  /** Sources made while this is set never open. */
  static unreachable = false;
  readyState = 1;
  private listeners = new Map<string, ((e: unknown) => void)[]>();
  constructor(readonly url: string) {
    FakeSource.last = this;
    if (!FakeSource.unreachable) setTimeout(() => this.fire('open', {}), 0);
  }
  giveUp() {
    this.readyState = FakeSource.CLOSED;
    this.fire('error', {});
  }
  addEventListener(name: string, cb: (e: unknown) => void) {
    this.listeners.set(name, [...(this.listeners.get(name) ?? []), cb]);
  }
  fire(name: string, e: unknown) {
    for (const cb of this.listeners.get(name) ?? []) cb(e);
  }
  send(id: number, name: string, payload: unknown) {
    this.fire(name, { lastEventId: String(id), data: JSON.stringify(payload) });
  }
}

// Each test gets a transport of its own, so that no test runs on the event
// stream an earlier one left open or closed.
let transport: typeof import('../transport');
beforeAll(() => vi.stubGlobal('EventSource', FakeSource));
beforeEach(async () => {
  vi.resetModules();
  transport = await import('../transport');
});
afterAll(() => vi.unstubAllGlobals());

function answering(status: number, body: string, lastEvent = 0) {
  return vi.fn(async () => new Response(status === 204 ? null : body, { status, headers: { 'X-Torvane-Last-Event': String(lastEvent) } }));
}

describe('the transport', () => {
  it('reads the token of its own port from the cookies', () => {
    expect(transport.readLaunchToken('a=1; torvane-5000=abc; torvane-50001=zzz', '5000')).toBe('abc');
    expect(transport.readLaunchToken('torvane-50001=zzz', '5000')).toBeNull();
    expect(transport.readLaunchToken('', '5000')).toBeNull();
  });

  const failures: [string, () => ReturnType<typeof vi.fn>, string][] = [
    ['a 403 without a body', () => answering(403, ''), 'Torvane refused the call x (status 403).'],
    ['a 413', () => answering(413, ''), 'Torvane refused the call x (status 413).'],
    ['a 503 while the program stops', () => answering(503, ''), 'Torvane refused the call x (status 503).'],
    ['a 500 text', () => answering(500, 'Command x failed'), 'Command x failed'],
    ['a 404 text of an unknown command', () => answering(404, 'Command x not found'), 'Command x not found'],
    ['a 400 text', () => answering(400, '"The call\'s arguments must be a JSON object."'), "The call's arguments must be a JSON object."],
    [
      'a failed fetch',
      () =>
        vi.fn(async () => {
          throw new TypeError('Failed to fetch');
        }),
      "Torvane didn't answer the call x: Failed to fetch",
    ],
  ];
  it.each(failures)('turns %s into an internal error with its text', async (_, fetch, message) => {
    vi.stubGlobal('fetch', fetch());
    const e = toAppError(await transport.invoke('x', {}).catch((x: unknown) => x));
    expect([e.kind, e.message]).toEqual(['internal', message]);
  });

  it('keeps an app error and settles only once its channel messages have arrived', async () => {
    vi.stubGlobal('fetch', answering(400, '{"kind":"busy","message":"Arrange is already running."}'));
    expect(toAppError(await transport.invoke('x', {}).catch((x: unknown) => x))).toMatchObject({ kind: 'busy' });

    const seen: unknown[] = [];
    const channel = transport.makeChannel((m) => seen.push(m));
    vi.stubGlobal('fetch', answering(200, '{"sent":2}', 102));
    let settled = false;
    const call = transport.invoke('x', { on_progress: channel.id }, [channel]).then((v) => ((settled = true), v));
    await new Promise((r) => setTimeout(r, 10));
    expect(settled).toBe(false);
    FakeSource.last!.send(101, 'channel', { channel: channel.id, message: 1 });
    await new Promise((r) => setTimeout(r, 10));
    expect(settled).toBe(false);
    FakeSource.last!.send(101, 'channel', { channel: channel.id, message: 1 });
    FakeSource.last!.send(102, 'channel', { channel: channel.id, message: 2 });
    expect(await call).toEqual({ sent: 2 });
    // The replayed 101 was not delivered twice; the route is gone after the answer.
    expect(seen).toEqual([1, 2]);
    FakeSource.last!.send(103, 'channel', { channel: channel.id, message: 3 });
    expect(seen).toEqual([1, 2]);
  });

  it('lets no call wait on a stream the browser gave up on', async () => {
    // Fake timers: the stream's reopening is dropped with them, not left to open in a later test.
    vi.useFakeTimers();
    try {
      vi.stubGlobal('fetch', answering(200, 'null', 999));
      const call = transport.invoke('x', {});
      await vi.advanceTimersByTimeAsync(10);
      FakeSource.last!.giveUp();
      expect(await call).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('opens a new stream from the last event it had after the browser gave up, 0.5 s doubling to 5 s', async () => {
    vi.useFakeTimers();
    try {
      const opening = transport.openEvents();
      await vi.advanceTimersByTimeAsync(0);
      await opening;
      FakeSource.last!.send(7, 'channel', { channel: 99, message: null });
      FakeSource.unreachable = true;
      const waits: number[] = [];
      for (let k = 0; k < 6; k++) {
        const closed = FakeSource.last!;
        closed.giveUp();
        let waited = 0;
        while (FakeSource.last === closed && waited < 10_000) waited += (await vi.advanceTimersByTimeAsync(100), 100);
        waits.push(waited);
        expect(FakeSource.last!.url).toBe('/events?last-event-id=7');
      }
      expect(waits).toEqual([500, 1000, 2000, 4000, 5000, 5000]);
      // Once open again, the next loss waits the shortest time again.
      FakeSource.unreachable = false;
      FakeSource.last!.fire('open', {});
      const closed = FakeSource.last!;
      closed.giveUp();
      await vi.advanceTimersByTimeAsync(500);
      expect(FakeSource.last).not.toBe(closed);
    } finally {
      FakeSource.unreachable = false;
      vi.useRealTimers();
    }
  });
});
