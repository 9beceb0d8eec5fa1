import { afterEach, describe, expect, it, vi } from 'vitest';
import { ServerStorage } from '../page_storage';

afterEach(() => vi.unstubAllGlobals());

// A server whose PUT answers wait until the test lets them go.
function heldServer(initial: Record<string, string>) {
  const puts: unknown[] = [];
  const release: (() => void)[] = [];
  let open = 0;
  let mostOpen = 0;
  const fetch = vi.fn(async (path: string, init: RequestInit) => {
    if (init.method === 'GET') return new Response(JSON.stringify(initial), { status: 200 });
    puts.push(JSON.parse(String(init.body)));
    open++;
    mostOpen = Math.max(mostOpen, open);
    await new Promise<void>((r) => release.push(r));
    open--;
    return new Response(path === '/storage' ? '{}' : '', { status: 200 });
  });
  vi.stubGlobal('fetch', fetch);
  return { puts, release, mostOpen: () => mostOpen };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('the page storage inside the app', () => {
  it('reads what was stored and writes one request at a time in call order', async () => {
    const server = heldServer({ 'torvane.appearance': 'dark', odd: 3 as unknown as string });
    const store = new ServerStorage();
    await store.load();
    expect(store.getItem('torvane.appearance')).toBe('dark');
    expect(store.getItem('odd')).toBeNull();

    store.setItem('a', '1');
    await tick();
    store.setItem('b', '2');
    store.removeItem('a');
    store.setItem('c', '3');
    expect([store.getItem('a'), store.getItem('b'), store.getItem('c')]).toEqual([null, '2', '3']);
    await tick();
    expect(server.puts).toEqual([{ a: '1' }]);
    server.release.shift()!();
    await vi.waitFor(() => expect(server.puts).toHaveLength(2));
    expect(server.puts[1]).toEqual({ b: '2', a: null, c: '3' });
    server.release.shift()!();
    await store.flushed();
    expect(server.mostOpen()).toBe(1);
  });

  it('goes on after a failed write', async () => {
    let calls = 0;
    vi.stubGlobal('fetch', vi.fn(async (_: string, init: RequestInit) => {
      if (init.method === 'GET') return new Response('{}', { status: 200 });
      if (++calls === 1) throw new TypeError('Failed to fetch');
      return new Response("Couldn't save the page's settings: disk full", { status: 500 });
    }));
    const store = new ServerStorage();
    await store.load();
    store.setItem('k', 'v');
    await store.flushed();
    store.setItem('k', 'w');
    await store.flushed();
    expect(store.getItem('k')).toBe('w');
    expect(calls).toBe(2);
  });
});
