// The program's adapter over the client library, against a scripted service:
// the requests it sends, where the session lives, and what sign-out leaves.
import { afterEach, expect, test, vi } from 'vitest';
import { ruleTexts } from '../service_rules';
import { createSupabaseClient } from '../supabase_client';

const origin = 'https://project.example.co';
const user = { id: '6a1e0a52-5a55-4a53-9c51-2c0f5b6a7d10', email: 'ada@example.com', user_metadata: { name: 'Ada' }, aud: 'authenticated', app_metadata: {}, created_at: '2026-12-01T00:00:00Z' };

function service() {
  const requests: { method: string; path: string; body: unknown; auth: string | null }[] = [];
  const fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(String(input instanceof Request ? input.url : input));
    const body = init?.body ? JSON.parse(String(init.body)) : null;
    const headers = new Headers(init?.headers);
    requests.push({ method: init?.method ?? 'GET', path: url.pathname + url.search, body, auth: headers.get('Authorization') });
    const json = (status: number, value: unknown) => new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
    if (url.pathname === '/auth/v1/token') {
      if (body.password !== 'right') return json(400, { code: 'invalid_credentials', message: 'Invalid login credentials' });
      return json(200, { access_token: 'secret-access-token', token_type: 'bearer', expires_in: 3600, expires_at: Math.floor(Date.now() / 1000) + 3600, refresh_token: 'secret-refresh', user });
    }
    if (url.pathname === '/auth/v1/logout') return new Response(null, { status: 204 });
    if (url.pathname === '/rest/v1/rpc/push_records')
      return json(200, { results: [{ kind: 'cut', id: body.items[0].id, status: 'kept', seq: 7, data: { n: 2 }, updated: '2026-12-02T00:00:00Z', deleted: true }] });
    if (url.pathname === '/rest/v1/rpc/set_member_role') return json(400, { code: 'P0001', message: ruleTexts.lastAdmin });
    if (url.pathname === '/rest/v1/rpc/take_labels') return json(200, 101);
    if (url.pathname === '/rest/v1/rpc/accept_invite') return json(400, { code: 'P0001', message: "That invite code doesn't work: it was used or it expired. Ask an admin for a new one." });
    return json(404, {});
  });
  vi.stubGlobal('fetch', fetch);
  return requests;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

function memoryStorage() {
  const values = new Map<string, string>();
  return { values, getItem: (k: string) => values.get(k) ?? null, setItem: (k: string, v: string) => void values.set(k, v), removeItem: (k: string) => void values.delete(k) };
}

test('signing in keeps the session in the page storage under the library key; signing out removes it', async () => {
  const requests = service();
  const storage = memoryStorage();
  const client = createSupabaseClient(origin, 'sb_publishable_key', storage);
  await expect(client.signIn(' ada@example.com ', 'wrong')).rejects.toThrow("That email and password don't match an account.");
  const session = await client.signIn('  ada@example.com ', 'right');
  expect(session).toEqual({ user: { id: user.id, email: user.email, name: 'Ada' }, accessToken: 'secret-access-token' });
  expect(requests[1]).toMatchObject({ method: 'POST', path: '/auth/v1/token?grant_type=password', body: { email: 'ada@example.com', password: 'right' } });
  const stored = [...storage.values.entries()].filter(([, v]) => v.includes('secret-access-token'));
  expect(stored.map(([k]) => k)).toEqual(['sb-project-auth-token']);

  const events: string[] = [];
  client.onAuthChange((e) => events.push(e));
  await client.signOut();
  expect(events).toContain('SIGNED_OUT');
  expect([...storage.values.values()].some((v) => v.includes('secret'))).toBe(false);
});

test('procedures send their named arguments with the user token, and failures come back as sentences', async () => {
  const requests = service();
  const client = createSupabaseClient(origin, 'sb_publishable_key', memoryStorage());
  await client.signIn('ada@example.com', 'right');
  const item = { kind: 'cut' as const, id: crypto.randomUUID(), data: {}, updated: '2026-12-01T00:00:00Z' };
  // The service's own copy of a record it kept comes through whole.
  expect(await client.pushRecords('c1', [item])).toEqual([
    { kind: 'cut', id: item.id, status: 'kept', seq: 7, data: { n: 2 }, updated: '2026-12-02T00:00:00Z', deleted: true },
  ]);
  expect(await client.takeLabels('c1', 'S', 50, 100)).toBe(101);
  await expect(client.acceptInvite('ABCD 2345', 'Ada')).rejects.toThrow("That invite code doesn't work");
  await expect(client.setMemberRole('c1', user.id, 'member')).rejects.toThrow(ruleTexts.lastAdmin);
  const rpcs = requests.filter((r) => r.path.startsWith('/rest/v1/rpc/'));
  expect(rpcs.map((r) => [r.path, r.body, r.auth])).toEqual([
    ['/rest/v1/rpc/push_records', { company: 'c1', items: [item] }, 'Bearer secret-access-token'],
    ['/rest/v1/rpc/take_labels', { company: 'c1', label_kind: 'S', how_many: 50, above: 100 }, 'Bearer secret-access-token'],
    ['/rest/v1/rpc/accept_invite', { invite_code: 'ABCD 2345', my_name: 'Ada' }, 'Bearer secret-access-token'],
    ['/rest/v1/rpc/set_member_role', { company: 'c1', member: user.id, new_role: 'member' }, 'Bearer secret-access-token'],
  ]);
});
