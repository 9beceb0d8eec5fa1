// Above the process cards when the hosted service is there: a way to sign in,
// or the machines the user's company shares, to start from one of them. A
// company that shares exactly one machine has it used at once.
import { useEffect, useId, useReducer, useRef } from 'react';
import type { MachineProfile } from '../../app/forms';
import { screens, useAccountGate } from '../../app/screens';
import { Button } from '../../controls/buttons';
import { cx } from '../../styles/classes';
import { StepForm } from './step_form';

export interface CompanyView {
  available: boolean;
  signedIn: boolean;
  machines: { id: string; machine: MachineProfile }[];
  /** A sync session runs and the company's summary has not come yet. */
  looking: boolean;
}

/** What the account store says about the company, kept current while the caller is mounted. */
export function useCompanyView(): CompanyView {
  const gate = useAccountGate((s) => s.gate);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => screens.accountStore.subscribe(redraw), []);
  const account = screens.accountStore;
  const info = account.info();
  const sync = account.sync();
  return {
    available: gate !== 'off',
    signedIn: account.user() !== null,
    machines: info?.company_machines ?? [],
    looking: sync !== null && sync.phase !== 'error' && info === null,
  };
}

export interface CompanyMachineOfferProps {
  onUse: (id: string) => void;
}

export function CompanyMachineOffer({ onUse }: CompanyMachineOfferProps) {
  const view = useCompanyView();
  const used = useRef(false);
  const signInId = useId();
  const only = view.signedIn && view.machines.length === 1 ? view.machines[0].id : null;
  useEffect(() => {
    if (only === null || used.current) return;
    used.current = true;
    onUse(only);
  }, [only, onUse]);

  if (!view.available) return null;
  if (!view.signedIn) {
    return (
      <section className={cx('setup__company', 'setup__company--signin')} aria-labelledby={signInId}>
        <h3 id={signInId}>Already on Torvane?</h3>
        <p>Sign in to start from your company's machine and presets.</p>
        <Button variant="primary" onClick={() => screens.openAccountScreen()}>
          Sign In
        </Button>
      </section>
    );
  }
  if (view.machines.length === 0) {
    if (!view.looking) return null;
    return (
      <p className={cx('muted', 'setup__looking')} role="status">
        <span className={cx('spinner')} aria-hidden /> Looking for your company's machines…
      </p>
    );
  }
  return (
    <StepForm title="Your Company's Machines">
      <div className={cx('profile-grid')}>
        {view.machines.map(({ id, machine }) => (
          <button key={id} type="button" className={cx('profile-card')} onClick={() => onUse(id)}>
            <span className={cx('profile-card__name')}>{machine.name}</span>
            <span className={cx('profile-card__controller')}>{machine.controller ?? ''}</span>
          </button>
        ))}
      </div>
    </StepForm>
  );
}
