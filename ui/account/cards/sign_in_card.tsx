// Signing in, creating an account and confirming its email. The card holds
// only what is typed; every step goes through the account store, and a
// failure shows in the card's error line in the service's own sentence.
import { useState } from 'react';
import { ExternalLink, User } from 'lucide-react';
import type { WebsitePage } from '../../app/forms';
import { errorMessage } from '../../app/bridge';
import { Button } from '../../controls/buttons';
import { SegmentedControl } from '../../controls/choice';
import { dialogActions } from '../../dialogs/dialog_actions';
import { toast } from '../../job/toast_store';
import { cx } from '../../styles/classes';
import { accountActions } from './account_view';
import { AccountField, AccountForm, CardHeading, SubmitButton, runWithErrorToast } from './parts';

type Mode = 'in' | 'up';

const openPage = (page: WebsitePage) => void runWithErrorToast("Couldn't Open the Browser", () => dialogActions.openWebsitePage(page));

function LinkButton({ page, children }: { page: WebsitePage; children: string }) {
  return (
    <button type="button" className={cx('link-btn', 'link-btn--inline')} onClick={() => openPage(page)}>
      {children}
    </button>
  );
}

export function SignInCard() {
  const [mode, setMode] = useState<Mode>('in');
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);

  /** Runs one step of the card: busy while it runs, its failure in the error line. */
  async function step(action: () => Promise<void>) {
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  }

  const submit = () =>
    void step(async () => {
      const store = accountActions();
      if (mode === 'in') await store.signIn(email, password);
      else if ((await store.signUp(name, email, password)) === 'confirm') setConfirming(true);
    });

  const errorLine = error && (
    <div className={cx('field__error')} role="alert">
      {error}
    </div>
  );

  if (confirming) {
    return (
      <section className={cx('account-card')} aria-label="Confirm Your Email">
        <CardHeading icon={User}>Confirm Your Email</CardHeading>
        <p className={cx('muted')}>
          {`Torvane sent a message to ${email.trim()}. Open its link, then sign in here. If the message shows a code, you can type it instead.`}
        </p>
        <AccountForm onSubmit={() => !busy && code.trim() !== '' && void step(() => accountActions().confirm(email, code))}>
          <AccountField label="Code" value={code} onChange={setCode} autoComplete="one-time-code" />
          {errorLine}
          <SubmitButton disabled={busy || code.trim() === ''}>Confirm</SubmitButton>
        </AccountForm>
        <div className={cx('account-row', 'account-row--even')}>
          <Button
            disabled={busy}
            onClick={() =>
              void step(async () => {
                await accountActions().resendConfirmation(email);
                toast.success('Email Sent Again');
              })
            }
          >
            Send Again
          </Button>
          <Button
            onClick={() => {
              setConfirming(false);
              setMode('in');
              setError(null);
            }}
          >
            I Opened the Link
          </Button>
        </div>
      </section>
    );
  }

  const up = mode === 'up';
  const title = up ? 'Create Account' : 'Sign In';
  const blocked = busy || email.trim() === '' || password === '' || (up && name.trim() === '');
  return (
    <section className={cx('account-card')} aria-label={title}>
      <CardHeading icon={User}>{title}</CardHeading>
      <p className={cx('muted')}>Sign in with your Torvane account, or create one.</p>
      <SegmentedControl
        ariaLabel="Sign in or create an account"
        value={mode}
        onChange={(next) => {
          setMode(next as Mode);
          setError(null);
        }}
        options={[
          { value: 'in', label: 'Sign In' },
          { value: 'up', label: 'Create Account' },
        ]}
      />
      <AccountForm onSubmit={() => !blocked && submit()}>
        {up && <AccountField label="Your Name" value={name} onChange={setName} autoComplete="name" />}
        <AccountField label="Email" type="email" value={email} onChange={setEmail} autoComplete="email" />
        <AccountField
          label="Password"
          type="password"
          value={password}
          onChange={setPassword}
          autoComplete={up ? 'new-password' : 'current-password'}
        />
        {errorLine}
        {up && (
          <p className={cx('muted', 'account-terms')}>
            By creating an account, you agree to the <LinkButton page="terms">Terms of Service</LinkButton> and the{' '}
            <LinkButton page="privacy">Privacy Policy</LinkButton>.
          </p>
        )}
        <SubmitButton disabled={blocked}>{title}</SubmitButton>
      </AccountForm>
      {!up && (
        <Button variant="ghost" size="sm" icon={ExternalLink} onClick={() => openPage('reset')}>
          Forgot Password?
        </Button>
      )}
    </section>
  );
}
