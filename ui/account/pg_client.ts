// The service interface over plain SQL, for the service tests on a real
// PostgreSQL (Node only). Every call runs in one transaction as the service
// runs a request: role authenticated and the user's JWT claims set, so the
// row rules and auth.uid() act as they do for the page. The account
// operations work on the test stand-in of the auth schema; the live channel
// listens to the test-only notice trigger.
import pg from 'pg';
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

type Db = pg.PoolClient;

interface UserRow { id: string; email: string | null; raw_user_meta_data: { name?: unknown } | null }

const asUser = (row: UserRow): AccountUser => ({
  id: row.id,
  email: row.email ?? '',
  name: typeof row.raw_user_meta_data?.name === 'string' ? row.raw_user_meta_data.name : '',
});

const timeText = (value: unknown) => (value instanceof Date ? value.toISOString() : String(value ?? ''));

interface PgChannel extends RecordsChannel {
  listener: pg.Client;
}

export class PgClient implements ServiceClient {
  private authListeners = new Set<(event: string) => void>();

  /** `pool` connects as the tables' owner; `config` opens the live channel's own connection. */
  constructor(
    private pool: pg.Pool,
    private config: pg.ClientConfig,
    private user: AccountUser | null = null,
  ) {}

  private session(): Session | null {
    return this.user && { user: this.user, accessToken: `pg-session-${this.user.id}` };
  }

  /** Runs `work` in one transaction as the signed-in user (anon without one). */
  private async asCaller<T>(work: (db: Db) => Promise<T>): Promise<T> {
    const db = await this.pool.connect();
    try {
      await db.query('begin');
      await db.query(this.user ? 'set local role authenticated' : 'set local role anon');
      const claims = this.user ? { sub: this.user.id, role: 'authenticated' } : { role: 'anon' };
      await db.query("select set_config('request.jwt.claims', $1, true)", [JSON.stringify(claims)]);
      const out = await work(db);
      await db.query('commit');
      return out;
    } catch (failure) {
      await db.query('rollback').catch(() => {});
      throw new ServiceError(failure);
    } finally {
      db.release();
    }
  }

  private async call<T>(procedure: string, args: unknown[]): Promise<T> {
    const marks = args.map((_, i) => `$${i + 1}`).join(', ');
    return this.asCaller(async (db) => (await db.query(`select public.${procedure}(${marks}) as v`, args)).rows[0].v as T);
  }

  private emit(event: string) {
    for (const l of this.authListeners) l(event);
  }

  async getSession() {
    return this.session();
  }

  async signIn(email: string, password: string) {
    const found = await this.pool.query<UserRow>(
      'select id, email, raw_user_meta_data from auth.users where email = $1 and encrypted_password = crypt($2, encrypted_password)',
      [accountArgs.email(email), password],
    );
    if (found.rowCount !== 1) throw new ServiceError('Invalid login credentials');
    this.user = asUser(found.rows[0]);
    this.emit('SIGNED_IN');
    return this.session()!;
  }

  async signUp(email: string, password: string, name: string) {
    try {
      const made = await this.pool.query<UserRow>(
        `insert into auth.users (email, encrypted_password, raw_user_meta_data, email_confirmed_at)
         values ($1, crypt($2, gen_salt('bf', 4)), jsonb_build_object('name', $3::text), now())
         returning id, email, raw_user_meta_data`,
        [accountArgs.email(email), password, name.trim()],
      );
      this.user = asUser(made.rows[0]);
    } catch (failure) {
      if ((failure as { code?: string }).code === '23505') throw new ServiceError('User already registered');
      throw new ServiceError(failure);
    }
    this.emit('SIGNED_IN');
    return { session: this.session(), user: this.user };
  }

  /** The stand-in sends no emails: any code confirms an existing account. */
  async verifyCode(email: string, code: string) {
    void accountArgs.code(code);
    const found = await this.pool.query<UserRow>('select id, email, raw_user_meta_data from auth.users where email = $1', [
      accountArgs.email(email),
    ]);
    if (found.rowCount !== 1) throw new ServiceError('Token has expired or is invalid');
    this.user = asUser(found.rows[0]);
    return this.session()!;
  }

  async resend() {}

  async signOut() {
    this.user = null;
    this.emit('SIGNED_OUT');
  }

  onAuthChange(callback: (event: string) => void) {
    this.authListeners.add(callback);
    return () => void this.authListeners.delete(callback);
  }

  async memberships(userId: string) {
    const rows = await this.asCaller(
      async (db) =>
        (
          await db.query(
            `select m.company_id, m.role, c.name from public.members m
             left join public.companies c on c.id = m.company_id where m.user_id = $1`,
            [userId],
          )
        ).rows,
    );
    return sortMemberships(rows.map((r) => ({ companyId: r.company_id, companyName: r.name ?? '', role: r.role as Role })));
  }

  async members(companyId: string): Promise<Member[]> {
    const rows = await this.asCaller(
      async (db) =>
        (
          await db.query(
            'select user_id, role, name, email, joined_at from public.members where company_id = $1 order by joined_at',
            [companyId],
          )
        ).rows,
    );
    return rows.map((r) => ({ userId: r.user_id, role: r.role, name: r.name ?? '', email: r.email ?? '', joined: timeText(r.joined_at) }));
  }

  async openInvites(companyId: string): Promise<Invite[]> {
    const rows = await this.asCaller(
      async (db) =>
        (
          await db.query(
            `select id, code, name, email, expires_at, used_at from public.invites
             where company_id = $1 and used_at is null and expires_at > $2 order by created_at`,
            [companyId, new Date().toISOString()],
          )
        ).rows,
    );
    return rows.map((r) => ({ id: r.id, code: r.code, name: r.name ?? '', email: r.email ?? '', expires: timeText(r.expires_at) }));
  }

  async withdrawInvite(inviteId: string) {
    await this.asCaller((db) => db.query('delete from public.invites where id = $1', [inviteId]));
  }

  async recordsAfter(companyId: string, position: number, limit: number, signal?: AbortSignal): Promise<Record[]> {
    signal?.throwIfAborted();
    const query = this.asCaller(
      async (db) =>
        (
          await db.query(
            `select kind, id, data, updated, deleted, seq from public.records
             where company_id = $1 and seq > $2 order by seq limit $3`,
            [companyId, position, limit],
          )
        ).rows,
    );
    const aborted = new Promise<never>((_, reject) => {
      signal?.addEventListener('abort', () => reject(signal.reason), { once: true });
    });
    const rows = await Promise.race([query, aborted]);
    return rows.map((r) => ({ kind: r.kind, id: r.id, data: r.data, updated: r.updated, deleted: r.deleted, seq: Number(r.seq) }));
  }

  createCompany(companyName: string, myName: string) {
    return this.call<string>('create_company', [companyName, myName]);
  }

  createInvite(company: string) {
    return this.call<string>('create_invite', [company]);
  }

  acceptInvite(inviteCode: string, myName: string) {
    return this.call<string>('accept_invite', [inviteCode, myName]);
  }

  async setMemberRole(company: string, member: string, newRole: Role) {
    await this.call('set_member_role', [company, member, newRole]);
  }

  async removeMember(company: string, member: string) {
    await this.call('remove_member', [company, member]);
  }

  async renameCompany(company: string, newName: string) {
    await this.call('rename_company', [company, newName]);
  }

  async pushRecords(company: string, items: Record[], signal?: AbortSignal): Promise<Pushed[]> {
    signal?.throwIfAborted();
    const answer = await this.call<{ results?: Pushed[] } | null>('push_records', [company, JSON.stringify(items)]);
    return answer?.results ?? [];
  }

  async takeLabels(company: string, labelKind: 'S' | 'R', howMany: number, above: number, signal?: AbortSignal) {
    signal?.throwIfAborted();
    return Number(await this.call<string>('take_labels', [company, labelKind, howMany, above]));
  }

  async serviceTime(signal?: AbortSignal) {
    signal?.throwIfAborted();
    return this.call<string>('service_time', []);
  }

  /** The caller's role as the native admin check asks it. */
  myRole(company: string) {
    return this.call<string | null>('my_role', [company]);
  }

  subscribeRecords(company: string, onNotice: (notice: RecordsNotice) => void, status: (status: string) => void): RecordsChannel {
    const listener = new pg.Client(this.config);
    listener.on('notification', (message) => {
      const notice = JSON.parse(message.payload ?? '{}') as { company?: string; event?: string };
      if (notice.company === company) onNotice({ event: notice.event ?? '' });
    });
    listener.on('error', () => status('CHANNEL_ERROR'));
    listener
      .connect()
      .then(() => listener.query('listen records_changes'))
      .then(
        () => status('SUBSCRIBED'),
        () => status('CHANNEL_ERROR'),
      );
    const channel: PgChannel = { name: recordsChannelName(company), listener };
    return channel;
  }

  async removeChannel(channel: RecordsChannel) {
    await (channel as PgChannel).listener.end().catch(() => {});
  }
}
