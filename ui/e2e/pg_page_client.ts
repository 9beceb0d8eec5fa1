// The page's half of the test bridge to the service's SQL adapter: a service
// client whose every call goes to the test's node process through the
// functions the test exposes on the page (e2e/pg_bridge.ts). The channel's
// notices and statuses and the auth events come back through
// window.torvanePgEvent. Built into the bridge hook only; never in the program.
import { ServiceError, recordsChannelName, type RecordsNotice, type ServiceClient } from '../account/service_client';

/** A call's outcome as it crosses from node: the answer, or the failure's sentence. */
export type PgOutcome = { answer: unknown } | { failure: string };

declare global {
  interface Window {
    torvanePgCall?: (method: string, args: unknown[]) => Promise<PgOutcome>;
    torvanePgSubscribe?: (company: string, id: number) => Promise<void>;
    torvanePgRemove?: (id: number) => Promise<void>;
    torvanePgEvent?: (id: number, kind: 'notice' | 'status' | 'auth', value: unknown) => void;
  }
}

type Listener = { notice: (n: RecordsNotice) => void; status: (s: string) => void };

export function pageServiceClient(): ServiceClient {
  const channels = new Map<number, Listener>();
  const auth = new Set<(event: string) => void>();
  let nextId = 1;
  window.torvanePgEvent = (id, kind, value) => {
    if (kind === 'auth') for (const l of auth) l(String(value));
    else if (kind === 'notice') channels.get(id)?.notice(value as RecordsNotice);
    else channels.get(id)?.status(String(value));
  };
  const call = async (method: string, args: unknown[], signal?: AbortSignal): Promise<never> => {
    signal?.throwIfAborted();
    const crossing = window.torvanePgCall!(method, args);
    const outcome = signal
      ? await Promise.race([
          crossing,
          new Promise<never>((_, reject) => signal.addEventListener('abort', () => reject(signal.reason), { once: true })),
        ])
      : await crossing;
    if ('failure' in outcome) throw new ServiceError(outcome.failure);
    return outcome.answer as never;
  };
  return {
    getSession: () => call('getSession', []),
    signIn: (email, password) => call('signIn', [email, password]),
    signUp: (email, password, name) => call('signUp', [email, password, name]),
    verifyCode: (email, code) => call('verifyCode', [email, code]),
    resend: (email) => call('resend', [email]),
    signOut: () => call('signOut', []),
    onAuthChange(callback) {
      auth.add(callback);
      return () => void auth.delete(callback);
    },
    memberships: (userId) => call('memberships', [userId]),
    members: (companyId) => call('members', [companyId]),
    openInvites: (companyId) => call('openInvites', [companyId]),
    withdrawInvite: (inviteId) => call('withdrawInvite', [inviteId]),
    recordsAfter: (companyId, position, limit, signal) => call('recordsAfter', [companyId, position, limit], signal),
    createCompany: (companyName, myName) => call('createCompany', [companyName, myName]),
    createInvite: (company) => call('createInvite', [company]),
    acceptInvite: (inviteCode, myName) => call('acceptInvite', [inviteCode, myName]),
    setMemberRole: (company, member, newRole) => call('setMemberRole', [company, member, newRole]),
    removeMember: (company, member) => call('removeMember', [company, member]),
    renameCompany: (company, newName) => call('renameCompany', [company, newName]),
    pushRecords: (company, items, signal) => call('pushRecords', [company, items], signal),
    takeLabels: (company, labelKind, howMany, above, signal) => call('takeLabels', [company, labelKind, howMany, above], signal),
    serviceTime: (signal) => call('serviceTime', [], signal),
    subscribeRecords(company, onNotice, status) {
      const id = nextId++;
      channels.set(id, { notice: onNotice, status });
      void window.torvanePgSubscribe!(company, id).catch(() => status('CHANNEL_ERROR'));
      return { name: recordsChannelName(company), id } as { name: string };
    },
    async removeChannel(channel) {
      const id = (channel as { id?: number }).id ?? 0;
      channels.delete(id);
      await window.torvanePgRemove!(id);
    },
  };
}
