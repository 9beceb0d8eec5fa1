// The signed-in user's card, and the two ways into a company for a user who
// has none: creating one, or joining with an admin's invitation code.
import { useState } from 'react';
import { Building2, LogOut, User } from 'lucide-react';
import { Button, iconStroke } from '../../controls/buttons';
import { Field } from '../../controls/field';
import { cx } from '../../styles/classes';
import { accountActions, useAccount } from './account_view';
import { AccountField, AccountForm, CardHeading, SubmitButton, runWithErrorToast } from './parts';

export function SignedInCard() {
  const user = useAccount((s) => s.user);
  if (!user) return null;
  return (
    <section className={cx('account-card', 'account-card--row')} aria-label="Signed In">
      <User size={20} strokeWidth={iconStroke} aria-hidden />
      <div className={cx('account-who')}>
        <strong>{user.name || user.email}</strong>
        {user.name && <span className={cx('muted')}>{user.email}</span>}
      </div>
      <span className={cx('spacer')} />
      <Button icon={LogOut} onClick={() => void runWithErrorToast("Couldn't Sign Out", () => accountActions().signOut())}>
        Sign Out
      </Button>
    </section>
  );
}

export function JoinWithCodeForm() {
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const join = async () => {
    if (busy || code.trim() === '') return;
    setBusy(true);
    await runWithErrorToast("Couldn't Join", () => accountActions().join(code));
    setBusy(false);
  };
  return (
    <AccountForm onSubmit={() => void join()}>
      <Field label="Invite Code" htmlFor="account-invite-code">
        <input
          id="account-invite-code"
          className={cx('input')}
          aria-label="Invite Code"
          autoComplete="off"
          spellCheck={false}
          value={code}
          onChange={(e) => setCode(e.currentTarget.value)}
          onKeyDown={(e) => e.stopPropagation()}
          onKeyUp={(e) => e.stopPropagation()}
        />
      </Field>
      <SubmitButton busy={busy} disabled={code.trim() === ''}>
        Join
      </SubmitButton>
    </AccountForm>
  );
}

export function NoCompanyCards() {
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const create = async () => {
    if (busy || name.trim() === '') return;
    setBusy(true);
    await runWithErrorToast("Couldn't Create the Company", () => accountActions().createCompany(name));
    setBusy(false);
  };
  return (
    <div className={cx('account-split')}>
      <section className={cx('account-card')} aria-labelledby="account-create-title">
        <CardHeading icon={Building2} id="account-create-title">
          Create a Company
        </CardHeading>
        <p className={cx('muted')}>You become its admin and invite the others.</p>
        <AccountForm onSubmit={() => void create()}>
          <AccountField label="Company Name" value={name} onChange={setName} autoComplete="organization" />
          <SubmitButton disabled={busy || name.trim() === ''}>Create Company</SubmitButton>
        </AccountForm>
      </section>
      <section className={cx('account-card')} aria-labelledby="account-join-title">
        <h2 id="account-join-title">Join With a Code</h2>
        <p className={cx('muted')}>Your admin creates the code in their Account screen.</p>
        <JoinWithCodeForm />
      </section>
    </div>
  );
}
