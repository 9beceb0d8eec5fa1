import { describe, expect, test, vi } from 'vitest';
import { formatInviteCode, roleLabels, serviceMessage, unavailableClient } from '../service_client';
import { MemoryService } from '../memory_client';
import { serviceBuilt, startServiceClient } from '../service';
import { serviceContract, type ContractWorld } from './contract';

const unreachable = "Can't reach Torvane's server. Check the internet connection and try again.";
const badCode = "That code isn't right, or it expired. Send the email again.";

describe('serviceMessage', () => {
  test.each<[unknown, string]>([
    ['INVALID LOGIN CREDENTIALS', "That email and password don't match an account."],
    [new Error('Email not confirmed'), 'Confirm your email first: open the link Torvane sent you.'],
    [{ message: 'User already registered', status: 422 }, "There's already an account with that email. Sign in instead."],
    ['Request rate limit reached', 'Too many tries. Wait a minute and try again.'],
    ['429 Too Many Requests', 'Too many tries. Wait a minute and try again.'],
    ['otp_expired', badCode],
    ['Error: OTP expired', badCode],
    ['otpexpired', badCode],
    ['Token has expired or is invalid', badCode],
    [new TypeError('Failed to fetch'), unreachable],
    ['NetworkError when attempting to fetch resource.', unreachable],
    ['TypeError: fetch failed', unreachable],
    ['', 'Something went wrong on the server. Try again.'],
    [new Error(''), 'Something went wrong on the server. Try again.'],
    [{ code: 'PGRST116' }, 'Something went wrong on the server. Try again.'],
    [{ message: 42 }, '42'],
    ['Only an admin of the company can do that.', 'Only an admin of the company can do that.'],
  ])('%o', (failure, sentence) => {
    expect(serviceMessage(failure)).toBe(sentence);
  });

  test('the first pattern in the table wins, and "otp" stays a word apart from "expired" by at most one character', () => {
    expect(serviceMessage('Invalid login credentials: rate limit')).toBe("That email and password don't match an account.");
    expect(serviceMessage('otp has expired')).toBe('otp has expired');
  });
});

test('formatInviteCode splits only 8-character codes; the role labels', () => {
  expect(['ABCD2345', 'ABC234', 'ABCD23456'].map(formatInviteCode)).toEqual(['ABCD 2345', 'ABC234', 'ABCD23456']);
  expect(roleLabels).toEqual({ admin: 'Admin', member: 'Member' });
});

test('a build without a service fails every account operation with its sentence', async () => {
  const client = unavailableClient();
  expect(await client.getSession()).toBeNull();
  for (const call of [() => client.signIn('a@b.c', 'x'), () => client.createCompany('A', 'B'), () => client.pushRecords('c', [])])
    await expect(call()).rejects.toThrow("Accounts aren't available in this build.");
});

test('a build without a service makes no client: sign-in fails with its sentence and nothing is sent', async () => {
  const fetch = vi.fn();
  vi.stubGlobal('fetch', fetch);
  try {
    const store = { getItem: () => null, setItem: () => {}, removeItem: () => {} };
    expect(serviceBuilt()).toBe(false);
    const client = await startServiceClient(store);
    await expect(client.signIn('ada@example.com', 'pw')).rejects.toThrow("Accounts aren't available in this build.");
    expect(fetch).not.toHaveBeenCalled();
  } finally {
    vi.unstubAllGlobals();
  }
});

describe('memory adapter', () => {
  let service = new MemoryService();
  serviceContract((): ContractWorld => {
    service = new MemoryService();
    let n = 0;
    return {
      signedIn: async (name) => {
        const user = service.addUser(`${name.toLowerCase()}${++n}@example.com`, 'pw', name);
        return { user, client: service.client(user) };
      },
      dropCompanyRow: async (company) => void service.companies.delete(company),
      expireInvites: async (company) => {
        // Seven days on.
        for (const i of service.invites) if (i.companyId === company && i.usedAt === null) i.expiresAt -= 7 * 24 * 3600e3 + 1;
      },
      storeStamp: async (company, kind, id, updated) => {
        for (const r of service.records) if (r.companyId === company && r.kind === kind && r.id === id) r.updated = updated;
      },
      bringBackFutureStamps: async () => service.bringBackFutureStamps(),
      setLabelCounter: async (company, kind, next) => void service.labelNext.set(`${company}/${kind}`, next),
    };
  });

  test('sign-in, the SIGNED_OUT event and the records channel', async () => {
    const s = new MemoryService();
    s.addUser('ada@example.com', 'secret', 'Ada');
    const client = s.client();
    await expect(client.signIn('ada@example.com', 'wrong')).rejects.toThrow("That email and password don't match an account.");
    const session = await client.signIn('  ada@example.com ', 'secret');
    const events: string[] = [];
    client.onAuthChange((e) => events.push(e));
    const company = await client.createCompany('A', 'Ada');
    const notices: string[] = [];
    const statuses: string[] = [];
    const channel = client.subscribeRecords(company, (n) => notices.push(n.event), (st) => statuses.push(st));
    expect(channel.name).toBe(`records:${company}`);
    await Promise.resolve();
    await client.pushRecords(company, [{ kind: 'cut', id: crypto.randomUUID(), data: {}, updated: '2026-12-01T00:00:00Z' }]);
    await client.removeChannel(channel);
    await client.pushRecords(company, [{ kind: 'cut', id: crypto.randomUUID(), data: {}, updated: '2026-12-01T00:00:00Z' }]);
    await client.signOut();
    expect([statuses, notices, events, session.user.name]).toEqual([['SUBSCRIBED'], ['INSERT'], ['SIGNED_OUT'], 'Ada']);
    expect(await client.getSession()).toBeNull();
  });
});
