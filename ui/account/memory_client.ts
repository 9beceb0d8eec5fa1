// An in-memory stand-in of the hosted service for fast unit tests: one
// MemoryService holds the accounts and tables, and each client acts as one
// signed-in user under the same read rules and procedure rules as the real
// service (the contract suite holds both to the same answers).
import type { Json } from '../app/forms';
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
import {
  clockAheadText,
  dataBytes,
  datedKinds,
  inviteAlphabet,
  lastLabel,
  normalInviteCode,
  recordDataLimit,
  labelBlockStart,
  ruleTexts,
  serviceTimeText,
  stampToleranceMs,
  storedRecordId,
  validPushItem,
  wholeMicroseconds,
} from './service_rules';

interface MemberRow { companyId: string; userId: string; role: Role; name: string; email: string; joinedAt: number }
interface InviteRow { id: string; companyId: string; code: string; name: string; email: string; expiresAt: number; usedAt: number | null; createdAt: number }
interface RecordRow extends Record { companyId: string; seq: number }

const week = 7 * 24 * 3600 * 1000;

export class MemoryService {
  users = new Map<string, { user: AccountUser; password: string }>();
  companies = new Map<string, { name: string }>();
  members: MemberRow[] = [];
  invites: InviteRow[] = [];
  records: RecordRow[] = [];
  nextSeq = new Map<string, number>();
  labelNext = new Map<string, number>();
  listeners = new Set<{ company: string; onNotice: (n: RecordsNotice) => void }>();
  /** The service's clock; tests move it. */
  now = () => Date.now();
  private tick = 0;

  /** Adds an account (confirmed) and answers its user. */
  addUser(email: string, password: string, name: string): AccountUser {
    const user: AccountUser = { id: crypto.randomUUID(), email, name };
    this.users.set(email, { user, password });
    return user;
  }

  /** A client signed in as the user, or signed out with none. */
  client(user: AccountUser | null = null): MemoryClient {
    return new MemoryClient(this, user);
  }

  /** Strictly increasing times, so rows made in one millisecond keep their order. */
  stamp(): number {
    return this.now() + this.tick++ * 1e-3;
  }

  role(company: string, user: string): Role | null {
    return this.members.find((m) => m.companyId === company && m.userId === user)?.role ?? null;
  }

  /** Brings every stored time ahead of the service's clock back to it, each with a new seq; answers how many. */
  bringBackFutureStamps(): number {
    const now = this.now();
    const ahead = this.records
      .filter((r) => wholeMicroseconds(r.updated) > BigInt(Math.floor(now)) * 1000n)
      .sort((a, b) => (a.companyId < b.companyId ? -1 : a.companyId > b.companyId ? 1 : a.seq - b.seq));
    for (const row of ahead) {
      row.updated = serviceTimeText(now);
      row.seq = this.nextSeq.get(row.companyId)!;
      this.nextSeq.set(row.companyId, row.seq + 1);
    }
    return ahead.length;
  }

  notify(company: string, event: string): void {
    for (const l of this.listeners) if (l.company === company) l.onNotice({ event });
  }
}

const iso = (ms: number) => new Date(Math.floor(ms)).toISOString();

export class MemoryClient implements ServiceClient {
  private authListeners = new Set<(event: string) => void>();

  constructor(
    private service: MemoryService,
    private user: AccountUser | null,
  ) {}

  private session(): Session | null {
    return this.user && { user: this.user, accessToken: `memory-token-${this.user.id}` };
  }

  private me(): string {
    if (!this.user) throw new ServiceError(ruleTexts.signedOut);
    return this.user.id;
  }

  private member(company: string): Role {
    const role = this.service.role(company, this.me());
    if (!role) throw new ServiceError(ruleTexts.notMember);
    return role;
  }

  private admin(company: string): void {
    if (this.member(company) !== 'admin') throw new ServiceError(ruleTexts.notAdmin);
  }

  private emit(event: string): void {
    for (const l of this.authListeners) l(event);
  }

  async getSession() {
    return this.session();
  }

  async signIn(email: string, password: string) {
    const account = this.service.users.get(accountArgs.email(email));
    if (!account || account.password !== password) throw new ServiceError('Invalid login credentials');
    this.user = account.user;
    this.emit('SIGNED_IN');
    return this.session()!;
  }

  async signUp(email: string, password: string, name: string) {
    const address = accountArgs.email(email);
    if (this.service.users.has(address)) throw new ServiceError('User already registered');
    this.user = this.service.addUser(address, password, name.trim());
    this.emit('SIGNED_IN');
    return { session: this.session(), user: this.user };
  }

  async verifyCode(email: string, code: string) {
    void code;
    const account = this.service.users.get(accountArgs.email(email));
    if (!account) throw new ServiceError('Token has expired or is invalid');
    this.user = account.user;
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

  // Reads follow the service's row rules: what the caller may not read is simply not there.
  async memberships(userId: string) {
    const me = this.me();
    const rows = this.service.members.filter(
      (m) => m.userId === userId && (userId === me || this.service.role(m.companyId, me)),
    );
    return sortMemberships(
      rows.map((m) => ({ companyId: m.companyId, companyName: this.service.companies.get(m.companyId)?.name ?? '', role: m.role })),
    );
  }

  async members(companyId: string): Promise<Member[]> {
    if (!this.service.role(companyId, this.me())) return [];
    return this.service.members
      .filter((m) => m.companyId === companyId)
      .sort((a, b) => a.joinedAt - b.joinedAt)
      .map((m) => ({ userId: m.userId, role: m.role, name: m.name, email: m.email, joined: iso(m.joinedAt) }));
  }

  async openInvites(companyId: string): Promise<Invite[]> {
    if (this.service.role(companyId, this.me()) !== 'admin') return [];
    const now = this.service.now();
    return this.service.invites
      .filter((i) => i.companyId === companyId && i.usedAt === null && i.expiresAt > now)
      .sort((a, b) => a.createdAt - b.createdAt)
      .map((i) => ({ id: i.id, code: i.code, name: i.name, email: i.email, expires: iso(i.expiresAt) }));
  }

  async withdrawInvite(inviteId: string) {
    const me = this.me();
    this.service.invites = this.service.invites.filter((i) => i.id !== inviteId || this.service.role(i.companyId, me) !== 'admin');
  }

  async recordsAfter(companyId: string, position: number, limit: number, signal?: AbortSignal): Promise<Record[]> {
    signal?.throwIfAborted();
    if (!this.service.role(companyId, this.me())) return [];
    return this.service.records
      .filter((r) => r.companyId === companyId && r.seq > position)
      .sort((a, b) => a.seq - b.seq)
      .slice(0, limit)
      .map(({ kind, id, data, updated, deleted, seq }) => ({ kind, id, data, updated, deleted, seq }));
  }

  async createCompany(companyName: string, myName: string) {
    const me = this.me();
    const id = crypto.randomUUID();
    this.service.companies.set(id, { name: companyName });
    this.service.nextSeq.set(id, 1);
    this.service.members.push({ companyId: id, userId: me, role: 'admin', name: myName, email: this.user!.email, joinedAt: this.service.stamp() });
    return id;
  }

  async createInvite(company: string) {
    this.admin(company);
    const me = this.service.members.find((m) => m.companyId === company && m.userId === this.user!.id)!;
    let code = '';
    do {
      const bytes = crypto.getRandomValues(new Uint8Array(8));
      code = Array.from(bytes, (b) => inviteAlphabet[b % inviteAlphabet.length]).join('');
    } while (this.service.invites.some((i) => i.code === code));
    const now = this.service.stamp();
    this.service.invites.push({ id: crypto.randomUUID(), companyId: company, code, name: me.name, email: me.email, expiresAt: now + week, usedAt: null, createdAt: now });
    return code;
  }

  async acceptInvite(inviteCode: string, myName: string) {
    const me = this.me();
    const code = normalInviteCode(inviteCode);
    const now = this.service.now();
    const invite = this.service.invites.find((i) => i.code === code && i.usedAt === null && i.expiresAt > now);
    if (!invite) throw new ServiceError(ruleTexts.badInvite);
    if (!this.service.role(invite.companyId, me)) {
      invite.usedAt = now;
      this.service.members.push({ companyId: invite.companyId, userId: me, role: 'member', name: myName, email: this.user!.email, joinedAt: this.service.stamp() });
    }
    return invite.companyId;
  }

  async setMemberRole(company: string, member: string, newRole: Role) {
    this.admin(company);
    if (newRole !== 'admin' && newRole !== 'member') throw new ServiceError(ruleTexts.badRole);
    const row = this.service.members.find((m) => m.companyId === company && m.userId === member);
    if (!row) return;
    const before = row.role;
    row.role = newRole;
    if (!this.hasAdminOrNobody(company)) {
      row.role = before;
      throw new ServiceError(ruleTexts.lastAdmin);
    }
  }

  /** A company with members keeps an admin. */
  private hasAdminOrNobody(company: string, without = ''): boolean {
    const left = this.service.members.filter((m) => m.companyId === company && m.userId !== without);
    return left.length === 0 || left.some((m) => m.role === 'admin');
  }

  async removeMember(company: string, member: string) {
    if (member !== this.me()) this.admin(company);
    else this.member(company);
    if (!this.hasAdminOrNobody(company, member)) throw new ServiceError(ruleTexts.lastAdmin);
    const s = this.service;
    s.members = s.members.filter((m) => !(m.companyId === company && m.userId === member));
    if (!s.members.some((m) => m.companyId === company)) {
      s.companies.delete(company);
      s.invites = s.invites.filter((i) => i.companyId !== company);
      s.records = s.records.filter((r) => r.companyId !== company);
      s.nextSeq.delete(company);
      for (const key of [...s.labelNext.keys()]) if (key.startsWith(`${company}/`)) s.labelNext.delete(key);
    }
  }

  async renameCompany(company: string, newName: string) {
    this.admin(company);
    this.service.companies.get(company)!.name = newName;
  }

  async pushRecords(company: string, items: Record[], signal?: AbortSignal): Promise<Pushed[]> {
    signal?.throwIfAborted();
    const me = this.me();
    const member = this.service.role(company, me) !== null;
    // The service refuses the whole call, storing none of it.
    if (items.some((item) => validPushItem(item) && dataBytes(item.data) > recordDataLimit)) throw new ServiceError(ruleTexts.tooLarge);
    const bound = BigInt(Math.floor(this.service.now() + stampToleranceMs)) * 1000n;
    const ahead = member ? items.find((item) => validPushItem(item) && wholeMicroseconds(item.updated) > bound) : undefined;
    if (ahead) {
      const micros = Number(wholeMicroseconds(ahead.updated) - BigInt(Math.floor(this.service.now())) * 1000n);
      throw new ServiceError(clockAheadText(Math.ceil(micros / 60e6)));
    }
    return items.map((item) => {
      const head = { kind: item.kind, id: item.id };
      if (!validPushItem(item)) return { ...head, status: 'invalid' as const, seq: null };
      if (!member) return { ...head, status: 'forbidden' as const, seq: null };
      const id = storedRecordId(item.kind, item.id);
      const at = this.service.records.findIndex((r) => r.companyId === company && r.kind === item.kind && r.id === id);
      const stored = at >= 0 ? this.service.records[at] : null;
      if (stored && datedKinds.includes(item.kind) && wholeMicroseconds(stored.updated) > wholeMicroseconds(item.updated))
        return { ...head, status: 'kept' as const, seq: stored.seq, data: stored.data, updated: stored.updated, deleted: stored.deleted };
      const seq = this.service.nextSeq.get(company)!;
      this.service.nextSeq.set(company, seq + 1);
      const row: RecordRow = { companyId: company, kind: item.kind, id, data: (item.data ?? null) as Json, updated: item.updated, deleted: item.deleted === true, seq };
      if (stored) this.service.records[at] = row;
      else this.service.records.push(row);
      this.service.notify(company, stored ? 'UPDATE' : 'INSERT');
      return { ...head, status: 'stored' as const, seq };
    });
  }

  async takeLabels(company: string, labelKind: 'S' | 'R', howMany: number, above: number, signal?: AbortSignal) {
    signal?.throwIfAborted();
    this.member(company);
    if ((labelKind !== 'S' && labelKind !== 'R') || !Number.isInteger(howMany) || howMany < 1 || howMany > 1000)
      throw new ServiceError(ruleTexts.badLabels);
    const key = `${company}/${labelKind}`;
    const first = labelBlockStart(this.service.labelNext.get(key) ?? 1, howMany, above);
    if (first + howMany - 1 > lastLabel) throw new ServiceError(ruleTexts.labelsRunOut);
    this.service.labelNext.set(key, first + howMany);
    return first;
  }

  async serviceTime(signal?: AbortSignal) {
    signal?.throwIfAborted();
    this.me();
    return serviceTimeText(this.service.now());
  }

  subscribeRecords(company: string, onNotice: (notice: RecordsNotice) => void, status: (status: string) => void): RecordsChannel {
    const listener = { company, onNotice };
    this.service.listeners.add(listener);
    queueMicrotask(() => status('SUBSCRIBED'));
    return { name: recordsChannelName(company), listener } as RecordsChannel;
  }

  async removeChannel(channel: RecordsChannel) {
    const { listener } = channel as RecordsChannel & { listener: { company: string; onNotice: (n: RecordsNotice) => void } };
    this.service.listeners.delete(listener);
  }
}
