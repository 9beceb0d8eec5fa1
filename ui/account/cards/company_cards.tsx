// The chosen company: its card (role, sync status, duplicate labels, machine
// sharing) and its people (members, invitations, leaving). The role read
// here is the service's membership role: it only chooses which controls this
// screen offers, and the service checks every admin act itself. What a role
// unlocks on this computer is the native side's answer, never this screen's.
import { useState } from 'react';
import { Building2, Copy, RefreshCw } from 'lucide-react';
import { useAppStore } from '../../app/app_store';
import { services } from '../../app/services';
import type { SyncInfo } from '../../app/forms';
import { Badge, Button } from '../../controls/buttons';
import { Select, Switch } from '../../controls/choice';
import { leaveCompany } from '../../job/admin_actions';
import { toast } from '../../job/toast_store';
import { countNoun, formatWhen } from '../../lib/units';
import { cx } from '../../styles/classes';
import { formatInviteCode, roleLabels, type Invite, type Member, type Role } from '../service_client';
import { accountActions, useAccount, useCurrentMembership, type AccountSyncStatus } from './account_view';
import { CardHeading, runWithErrorToast } from './parts';

const roleOptions = (Object.keys(roleLabels) as Role[]).map((role) => ({ value: role, label: roleLabels[role] }));

/** The sync row's sentence: the phase or the last success, then what waits to go out. */
export function syncText(sync: AccountSyncStatus | null, info: SyncInfo | null, now = new Date()): string {
  let text: string;
  if (!sync) text = 'Not synced yet.';
  else if (sync.phase === 'syncing') text = 'Syncing…';
  else if (sync.phase === 'error') text = sync.message || "Sync didn't finish.";
  else text = sync.last == null ? 'Not synced yet.' : `Synced ${formatWhen(sync.last, now, true)}.`;
  const pending = info?.pending ?? 0;
  return pending > 0 ? `${text} ${countNoun(pending, 'change')} waiting to go out.` : text;
}

export function SyncStatusRow() {
  const sync = useAccount((s) => s.sync);
  const info = useAccount((s) => s.info);
  return (
    <div className={cx('account-row')}>
      <span className={cx('account-sync', sync?.phase === 'error' && 'account-sync--error')} role="status">
        {syncText(sync, info)}
      </span>
      <span className={cx('spacer')} />
      <Button size="sm" icon={RefreshCw} disabled={sync?.phase === 'syncing'} onClick={() => void accountActions().syncNow()}>
        Sync Now
      </Button>
    </div>
  );
}

/** The duplicate-label warning, or nothing when every label is one piece. */
export function duplicateLabelsText(labels: readonly string[]): string | null {
  return labels.length === 0
    ? null
    : `More than one piece is labeled ${labels.join(', ')}. Tell them apart by size or location in Stock.`;
}

function ShareMachineSwitch() {
  const machine = useAppStore((s) => s.machine);
  const sharing = useAccount((s) => s.info?.sharing_machine ?? false);
  if (!machine) return null;
  const change = (on: boolean) =>
    void runWithErrorToast("Couldn't Change Sharing", async () => {
      await services.api.shareMachine(on);
      await accountActions().refreshInfo();
      await accountActions().syncNow();
    });
  return <Switch checked={sharing} onChange={change} label={`Share ${machine.name} With the Company`} />;
}

const who = (m: { name: string; email: string }) => m.name || m.email;

function MemberRow({ member, admin, me }: { member: Member; admin: boolean; me: boolean }) {
  return (
    <li className={cx('member-row')}>
      <div className={cx('account-who')}>
        <strong>{me ? `${who(member)} (You)` : who(member)}</strong>
        {member.name && <span className={cx('muted')}>{member.email}</span>}
      </div>
      <span className={cx('spacer')} />
      {admin ? (
        <Select
          className={cx('account-role')}
          ariaLabel={`Role of ${who(member)}`}
          value={member.role}
          options={roleOptions}
          onChange={(role) =>
            void runWithErrorToast("Couldn't Change the Role", () => accountActions().setRole(member.userId, role as Role))
          }
        />
      ) : (
        <Badge tone="neutral">{roleLabels[member.role]}</Badge>
      )}
      {admin && !me && (
        <Button
          variant="ghost"
          size="sm"
          className={cx('member-row__action')}
          onClick={() => void runWithErrorToast("Couldn't Remove Them", () => accountActions().remove(member.userId))}
        >
          Remove
        </Button>
      )}
    </li>
  );
}

function MemberList({ admin }: { admin: boolean }) {
  const members = useAccount((s) => s.members);
  const myId = useAccount((s) => s.user?.id);
  return (
    <ul className={cx('member-list')} aria-label="Members">
      {members.map((m) => (
        <MemberRow key={m.userId} member={m} admin={admin} me={m.userId === myId} />
      ))}
    </ul>
  );
}

function InviteRow({ invite }: { invite: Invite }) {
  const until = new Date(invite.expires);
  return (
    <li className={cx('member-row')}>
      <span className={cx('invite-code')}>{formatInviteCode(invite.code)}</span>
      {(invite.name || invite.email) && <span>{who(invite)}</span>}
      <span className={cx('muted')}>{`until ${Number.isNaN(until.getTime()) ? invite.expires : until.toLocaleDateString()}`}</span>
      <span className={cx('spacer')} />
      <Button
        variant="ghost"
        size="sm"
        className={cx('member-row__action')}
        onClick={() => void runWithErrorToast("Couldn't Withdraw It", () => accountActions().withdraw(invite.id))}
      >
        Withdraw
      </Button>
    </li>
  );
}

function InviteSection() {
  const invites = useAccount((s) => s.invites);
  const [last, setLast] = useState<string | null>(null);
  const create = () =>
    void runWithErrorToast("Couldn't Create a Code", async () => {
      setLast(await accountActions().invite());
    });
  const copy = () =>
    void runWithErrorToast("Couldn't Copy", async () => {
      if (!last) return;
      if (!navigator.clipboard) throw new Error('This window has no clipboard.');
      await navigator.clipboard.writeText(last);
      toast.success('Code Copied');
    });
  return (
    <div className={cx('account-invite')}>
      <div className={cx('account-row')}>
        <Button variant="primary" onClick={create}>
          Create Invite Code
        </Button>
      </div>
      {last && (
        <div className={cx('account-row')}>
          <span className={cx('invite-code')}>{formatInviteCode(last)}</span>
          <Button size="sm" icon={Copy} onClick={copy}>
            Copy
          </Button>
          <span className={cx('muted')}>Works once, for 7 days.</span>
        </div>
      )}
      {invites.length > 0 && (
        <ul className={cx('member-list')} aria-label="Open Invitations">
          {invites.map((i) => (
            <InviteRow key={i.id} invite={i} />
          ))}
        </ul>
      )}
    </div>
  );
}

export function CompanyCards() {
  const membership = useCurrentMembership();
  const memberships = useAccount((s) => s.memberships);
  const duplicates = useAccount((s) => s.info?.duplicate_labels ?? []);
  if (!membership) return null;
  const admin = membership.role === 'admin';
  const warning = duplicateLabelsText(duplicates);
  return (
    <>
      <section className={cx('account-card')} aria-labelledby="account-company-title">
        <div className={cx('account-row')}>
          <CardHeading icon={Building2} id="account-company-title">
            {membership.companyName}
          </CardHeading>
          <Badge tone="neutral">{roleLabels[membership.role]}</Badge>
          <span className={cx('spacer')} />
          {memberships.length > 1 && (
            <Select
              ariaLabel="Company"
              value={membership.companyId}
              options={memberships.map((m) => ({ value: m.companyId, label: m.companyName }))}
              onChange={(id) => void runWithErrorToast("Couldn't Switch Company", () => accountActions().choose(id))}
            />
          )}
        </div>
        <SyncStatusRow />
        {warning && (
<div className={cx('callout', 'callout--warn')}>{warning}</div>
        )}
        {admin && <ShareMachineSwitch />}
      </section>
      <section className={cx('account-card')} aria-labelledby="account-people-title">
        <h2 id="account-people-title">People</h2>
        <MemberList admin={admin} />
        {admin && <InviteSection />}
        <div className={cx('account-row')}>
          <span className={cx('spacer')} />
          <Button variant="ghost" onClick={() => void leaveCompany()}>
            Leave Company
          </Button>
        </div>
      </section>
    </>
  );
}
