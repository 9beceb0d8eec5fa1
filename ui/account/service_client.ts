// What the page asks of the hosted service: the account operations, the table
// queries, the remote procedures and the live channel of a company's records,
// answered in the page's own forms. Adapters implement it over the service's
// client library (the program), over plain SQL (the service tests) and in
// memory (unit tests); callers never see which.
import type { AccountRole } from '../app/app_store';
import type { Pushed, SyncRecord } from '../app/forms';
import type { AccountUser as ScreenUser } from '../app/screens';

export type { Pushed } from '../app/forms';
export type Record = SyncRecord;
export type Role = AccountRole;

/** The signed-in user as the service knows it. */
export interface AccountUser extends ScreenUser {
  id: string;
  /** Empty when the service gives none. */
  email: string;
  /** The user's `name` metadata when it is a text, else empty. */
  name: string;
}

export interface Session {
  user: AccountUser;
  /** The access token the native side sends to confirm a role; never shown or logged. */
  accessToken: string;
}

/** A sign-up answer without a session or a user: the email must be confirmed first. */
export interface SignUpAnswer {
  session: Session | null;
  user: AccountUser | null;
}

export interface Membership {
  companyId: string;
  /** Empty when the company row is missing. */
  companyName: string;
  role: Role;
}

export interface Member {
  userId: string;
  role: Role;
  name: string;
  email: string;
  /** Time text of joined_at. */
  joined: string;
}

export interface Invite {
  id: string;
  code: string;
  name: string;
  email: string;
  /** Time text of expires_at. */
  expires: string;
}

/** A change notice of the company's records channel; the payload is not read. */
export type RecordsNotice = { event: string };

/** The open live channel of one company. */
export interface RecordsChannel {
  readonly name: string;
}

export interface ServiceClient {
  getSession(): Promise<Session | null>;
  signIn(email: string, password: string): Promise<Session>;
  signUp(email: string, password: string, name: string): Promise<SignUpAnswer>;
  /** Confirms a new account with the code from the email. */
  verifyCode(email: string, code: string): Promise<Session>;
  /** Sends the confirmation email again. */
  resend(email: string): Promise<void>;
  signOut(): Promise<void>;
  /** Calls back with each auth event's name; answers the function that stops it. */
  onAuthChange(callback: (event: string) => void): () => void;

  /** The user's companies, sorted by company name. */
  memberships(userId: string): Promise<Membership[]>;
  /** The company's members, oldest first. */
  members(companyId: string): Promise<Member[]>;
  /** The company's unused, unexpired invitations, oldest first. */
  openInvites(companyId: string): Promise<Invite[]>;
  withdrawInvite(inviteId: string): Promise<void>;
  /** At most `limit` records with seq above `position`, in seq order. */
  recordsAfter(companyId: string, position: number, limit: number, signal?: AbortSignal): Promise<Record[]>;

  /** Answers the new company's id. */
  createCompany(companyName: string, myName: string): Promise<string>;
  /** Answers the invitation code (8 characters). */
  createInvite(company: string): Promise<string>;
  /** Answers the id of the company joined. */
  acceptInvite(inviteCode: string, myName: string): Promise<string>;
  setMemberRole(company: string, member: string, newRole: Role): Promise<void>;
  removeMember(company: string, member: string): Promise<void>;
  renameCompany(company: string, newName: string): Promise<void>;
  /** One answer per item, in the order sent. */
  pushRecords(company: string, items: Record[], signal?: AbortSignal): Promise<Pushed[]>;
  /** Answers the first number of a block of `howMany` labels above `above`. */
  takeLabels(company: string, labelKind: 'S' | 'R', howMany: number, above: number, signal?: AbortSignal): Promise<number>;
  /** The service's own time now, as a time text (UTC, whole microseconds). */
  serviceTime(signal?: AbortSignal): Promise<string>;

  /** Opens the channel "records:{company}"; `status` receives its status ("SUBSCRIBED" once listening). */
  subscribeRecords(company: string, onNotice: (notice: RecordsNotice) => void, status: (status: string) => void): RecordsChannel;
  removeChannel(channel: RecordsChannel): Promise<void>;
}

export const roleLabels: { [role in Role]: string } = { admin: 'Admin', member: 'Member' };

export const serverFailed = 'Something went wrong on the server. Try again.';
export const accountsUnavailable = "Accounts aren't available in this build.";

// First match wins, ignoring letter case.
const patterns: [RegExp, string][] = [
  [/invalid login credentials/i, "That email and password don't match an account."],
  [/email not confirmed/i, 'Confirm your email first: open the link Torvane sent you.'],
  [/user already registered/i, "There's already an account with that email. Sign in instead."],
  [/rate limit|too many requests/i, 'Too many tries. Wait a minute and try again.'],
  [/token has expired or is invalid|otp.?expired/is, "That code isn't right, or it expired. Send the email again."],
  [
    /failed to fetch|networkerror|network request failed|load failed|fetch failed/i,
    "Can't reach Torvane's server. Check the internet connection and try again.",
  ],
];

/** The user sentence for a failed service call: an error, an error answer or any thrown value. */
export function serviceMessage(failure: unknown): string {
  let text: string;
  if (failure instanceof Error) text = failure.message;
  else if (failure !== null && typeof failure === 'object')
    text = 'message' in failure ? String((failure as { message: unknown }).message) : '';
  else text = String(failure ?? '');
  for (const [pattern, sentence] of patterns) if (pattern.test(text)) return sentence;
  return text === '' ? serverFailed : text;
}

/** A failed service call, its message already the user sentence. */
export class ServiceError extends Error {
  constructor(failure: unknown) {
    super(serviceMessage(failure));
    this.name = 'ServiceError';
  }
}

/** An 8-character code as "ABCD 2345"; any other length unchanged. */
export function formatInviteCode(code: string): string {
  return code.length === 8 ? `${code.slice(0, 4)} ${code.slice(4)}` : code;
}

/** The arguments as the service takes them. */
export const accountArgs = {
  email: (email: string) => email.trim(),
  /** A typed one-time code without any white space. */
  code: (code: string) => code.replace(/\s+/g, ''),
};

/** Orders memberships by company name with the locale's comparison; a missing name sorts first. */
export function sortMemberships(list: Membership[]): Membership[] {
  return [...list].sort((a, b) => a.companyName.localeCompare(b.companyName));
}

/** The records channel's name. */
export const recordsChannelName = (company: string) => `records:${company}`;

/** The client of a build without a hosted service: every operation fails, nothing is sent. */
export function unavailableClient(): ServiceClient {
  const fail = async (): Promise<never> => {
    throw new ServiceError(accountsUnavailable);
  };
  return {
    getSession: async () => null,
    signIn: fail,
    signUp: fail,
    verifyCode: fail,
    resend: fail,
    signOut: fail,
    onAuthChange: () => () => {},
    memberships: fail,
    members: fail,
    openInvites: fail,
    withdrawInvite: fail,
    recordsAfter: fail,
    createCompany: fail,
    createInvite: fail,
    acceptInvite: fail,
    setMemberRole: fail,
    removeMember: fail,
    renameCompany: fail,
    pushRecords: fail,
    takeLabels: fail,
    serviceTime: fail,
    subscribeRecords: (company) => ({ name: recordsChannelName(company) }),
    removeChannel: async () => {},
  };
}
