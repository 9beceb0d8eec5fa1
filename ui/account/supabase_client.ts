// The service interface over the hosted service's own client library: the
// program's adapter. It comes in a chunk of its own, loaded only by a build
// that names a service (account/service.ts). The session is kept by the
// library under its own key in the page's lasting store (the data folder's
// page-storage.json, a file only the user can read), refreshed by itself, and
// never read from the page address; the library removes it on sign-out.
import { createClient, type RealtimeChannel, type Session as LibrarySession, type User } from '@supabase/supabase-js';
import type { PageStore } from '../shell/page_storage';
import {
  ServiceError,
  accountArgs,
  recordsChannelName,
  sortMemberships,
  type AccountUser,
  type Invite,
  type Member,
  type Pushed,
  type Record,
  type RecordsChannel,
  type RecordsNotice,
  type Role,
  type ServiceClient,
  type Session,
} from './service_client';

const asUser = (user: User): AccountUser => ({
  id: user.id,
  email: user.email ?? '',
  name: typeof user.user_metadata?.name === 'string' ? user.user_metadata.name : '',
});

const asSession = (session: LibrarySession | null): Session | null =>
  session && { user: asUser(session.user), accessToken: session.access_token };

/** The data of an answer without an error. */
type Data<R> = R extends { error: null; data: infer D } ? D : never;

/** The answer's data, or its error as a ServiceError; a thrown failure likewise. */
async function answer<R extends { error: unknown }>(call: PromiseLike<R>): Promise<Data<R>> {
  let result: R;
  try {
    result = await call;
  } catch (failure) {
    throw new ServiceError(failure);
  }
  if (result.error) throw new ServiceError(result.error);
  return (result as { data?: unknown }).data as Data<R>;
}

interface LibraryChannel extends RecordsChannel {
  channel: RealtimeChannel;
}

export function createSupabaseClient(origin: string, key: string, storage: PageStore): ServiceClient {
  const lib = createClient(origin, key, {
    auth: { persistSession: true, autoRefreshToken: true, detectSessionInUrl: false, storage },
  });
  const rpc = async <T>(name: string, args: { [name: string]: unknown }, signal?: AbortSignal): Promise<T> => {
    const call = lib.rpc(name, args);
    return answer((signal ? call.abortSignal(signal) : call) as unknown as PromiseLike<{ data: T; error: null } | { data: null; error: object }>);
  };

  return {
    async getSession() {
      return asSession((await answer(lib.auth.getSession())).session);
    },
    async signIn(email, password) {
      const data = await answer(lib.auth.signInWithPassword({ email: accountArgs.email(email), password }));
      const session = asSession(data.session);
      if (!session) throw new ServiceError('');
      return session;
    },
    async signUp(email, password, name) {
      const data = await answer(
        lib.auth.signUp({ email: accountArgs.email(email), password, options: { data: { name: name.trim() } } }),
      );
      return { session: asSession(data.session), user: data.user ? asUser(data.user) : null };
    },
    async verifyCode(email, code) {
      const data = await answer(lib.auth.verifyOtp({ email: accountArgs.email(email), token: accountArgs.code(code), type: 'email' }));
      const session = asSession(data.session);
      if (!session) throw new ServiceError('');
      return session;
    },
    async resend(email) {
      await answer(lib.auth.resend({ type: 'signup', email: accountArgs.email(email) }));
    },
    async signOut() {
      await answer(lib.auth.signOut());
    },
    onAuthChange(callback) {
      const { data } = lib.auth.onAuthStateChange((event) => callback(event));
      return () => data.subscription.unsubscribe();
    },

    async memberships(userId) {
      const rows = await answer(lib.from('members').select('company_id, role, companies(name)').eq('user_id', userId));
      return sortMemberships(
        (rows ?? []).map((r: { company_id: string; role: Role; companies: unknown }) => {
          const company = (Array.isArray(r.companies) ? r.companies[0] : r.companies) as { name?: unknown } | null;
          return { companyId: r.company_id, companyName: typeof company?.name === 'string' ? company.name : '', role: r.role };
        }),
      );
    },
    async members(companyId): Promise<Member[]> {
      const rows = await answer(
        lib.from('members').select('user_id, role, name, email, joined_at').eq('company_id', companyId).order('joined_at', { ascending: true }),
      );
      return (rows ?? []).map((r) => ({ userId: r.user_id, role: r.role, name: r.name ?? '', email: r.email ?? '', joined: r.joined_at }));
    },
    async openInvites(companyId): Promise<Invite[]> {
      const rows = await answer(
        lib
          .from('invites')
          .select('id, code, name, email, expires_at, used_at')
          .eq('company_id', companyId)
          .is('used_at', null)
          .gt('expires_at', new Date().toISOString())
          .order('created_at', { ascending: true }),
      );
      return (rows ?? []).map((r) => ({ id: r.id, code: r.code, name: r.name ?? '', email: r.email ?? '', expires: r.expires_at }));
    },
    async withdrawInvite(inviteId) {
      await answer(lib.from('invites').delete().eq('id', inviteId));
    },
    async recordsAfter(companyId, position, limit, signal): Promise<Record[]> {
      let query = lib
        .from('records')
        .select('kind, id, data, updated, deleted, seq')
        .eq('company_id', companyId)
        .gt('seq', position)
        .order('seq', { ascending: true })
        .limit(limit);
      if (signal) query = query.abortSignal(signal);
      return ((await answer(query)) ?? []) as Record[];
    },

    createCompany: (companyName, myName) => rpc<string>('create_company', { company_name: companyName.trim(), my_name: myName }),
    createInvite: (company) => rpc<string>('create_invite', { company }),
    acceptInvite: (inviteCode, myName) => rpc<string>('accept_invite', { invite_code: inviteCode, my_name: myName }),
    async setMemberRole(company, member, newRole) {
      await rpc('set_member_role', { company, member, new_role: newRole });
    },
    async removeMember(company, member) {
      await rpc('remove_member', { company, member });
    },
    async renameCompany(company, newName) {
      await rpc('rename_company', { company, new_name: newName.trim() });
    },
    async pushRecords(company, items, signal): Promise<Pushed[]> {
      const data = await rpc<{ results?: Pushed[] } | null>('push_records', { company, items }, signal);
      return data?.results ?? [];
    },
    async takeLabels(company, labelKind, howMany, above, signal) {
      return Number(await rpc<number>('take_labels', { company, label_kind: labelKind, how_many: howMany, above }, signal));
    },
    serviceTime: (signal) => rpc<string>('service_time', {}, signal),

    subscribeRecords(company, onNotice: (notice: RecordsNotice) => void, status) {
      const channel = lib
        .channel(recordsChannelName(company))
        .on('postgres_changes', { event: '*', schema: 'public', table: 'records', filter: `company_id=eq.${company}` }, (change) =>
          onNotice({ event: change.eventType }),
        )
        .subscribe((state) => status(state));
      const handle: LibraryChannel = { name: recordsChannelName(company), channel };
      return handle;
    },
    async removeChannel(handle) {
      await lib.removeChannel((handle as LibraryChannel).channel);
    },
  };
}
