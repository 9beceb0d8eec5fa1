// The account screen: signing in or up, the user's company, its sync and its
// people. Everything it does goes through the account store; the cards hold
// only what is being typed, so leaving the screen and coming back starts them
// empty.
import { Button } from '../controls/buttons';
import { useAppStore } from '../app/app_store';
import { cx } from '../styles/classes';
import { useAccount } from './cards/account_view';
import { CompanyCards } from './cards/company_cards';
import { SignInCard } from './cards/sign_in_card';
import { NoCompanyCards, SignedInCard } from './cards/signed_in_cards';

export const oneComputerText = "This copy of Torvane works on one computer. Accounts and company sync aren't available in it.";

function AccountBody() {
  const available = useAccount((s) => s.available);
  const ready = useAccount((s) => s.ready);
  const signedIn = useAccount((s) => s.user !== null);
  const companies = useAccount((s) => s.memberships.length);
  if (!available) return <div className={cx('callout', 'callout--info')}>{oneComputerText}</div>;
  if (!ready) return null;
  if (!signedIn) return <SignInCard />;
  return (
    <>
      <SignedInCard />
      {companies === 0 ? <NoCompanyCards /> : <CompanyCards />}
    </>
  );
}

export function AccountScreen() {
  return (
    <div className={cx('settings')}>
      <header className={cx('settings__bar')}>
        <h1 className={cx('settings-page__head')}>Account</h1>
        <span className={cx('spacer')} />
        <Button variant="primary" onClick={() => useAppStore.getState().closeAccount()}>
          Done
        </Button>
      </header>
      <main className={cx('account')}>
        <AccountBody />
      </main>
    </div>
  );
}
