// The screen a computer without a machine sees: six steps from what the
// machine cuts to an optional admin PIN, building the first machine from a
// built-in profile, an AI assistant's setup or the company's machine. The
// machine is saved from the machine step on; the wizard ends on the start
// screen.
import { useCallback, useState } from 'react';
import { Check } from 'lucide-react';
import type { MachineProfile, Process } from '../app/forms';
import { useAppStore } from '../app/app_store';
import { Button } from '../controls/buttons';
import { requireAdmin, runAiSetup } from '../job/admin_actions';
import { processInfo } from '../lib/preset_catalogue';
import { cx } from '../styles/classes';
import { CompanyMachineOffer } from './steps/company_offer';
import { ControllerStep } from './steps/controller_step';
import { MachineStep } from './steps/machine_step';
import { PinStep } from './steps/pin_step';
import { PostStep } from './steps/post_step';
import { ProcessStep } from './steps/process_step';
import { StepForm } from './steps/step_form';
import { ToolsStep } from './steps/tools_step';
import { adoptCompanyMachine, finishSetup, importSetupPost, saveSetupMachine, setSetupPin } from './wizard_actions';
import {
  aiBase,
  chooseProcess,
  initialWizard,
  pickProfile,
  profilesFor,
  setupSteps,
  stepLabel,
  takeMachine,
  type SetupStep,
  type WizardState,
} from './wizard_state';

export const unlockReason = 'Unlock to finish setting up Torvane.';

export function SetupSteps({ step, process }: { step: SetupStep; process: Process | null }) {
  const now = setupSteps.findIndex((s) => s.key === step);
  return (
    <ol className={cx('steps')} aria-label="Setup steps">
      {setupSteps.map((s, i) => (
        <li
          key={s.key}
          className={cx('steps__item', i < now && 'steps__item--done', i === now && 'steps__item--now')}
          aria-current={i === now ? 'step' : undefined}
        >
          <span className={cx('steps__dot')} aria-hidden>
            {i < now ? <Check size={12} strokeWidth={3} /> : i + 1}
          </span>
          {stepLabel(s.key, process)}
        </li>
      ))}
    </ol>
  );
}

function AdminNeeded() {
  return (
    <StepForm
      title="Admin PIN Needed"
      intro="Setup isn't finished. Unlock with the admin PIN to continue."
      actions={
        <Button variant="primary" onClick={() => void requireAdmin(unlockReason)}>
          Unlock
        </Button>
      }
    />
  );
}

export function SetupWizard() {
  const templates = useAppStore((s) => s.templates);
  const hasPin = useAppStore((s) => s.hasPin);
  const saved = useAppStore((s) => s.machine);
  const admin = useAppStore((s) => s.admin);
  const [state, setState] = useState<WizardState>(() => initialWizard(useAppStore.getState().machine, templates));
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const { step, process, working } = state;

  const go = (next: SetupStep) => setState((s) => ({ ...s, step: next }));
  const finish = () => finishSetup(state.fromCompany);

  const takeCompanyMachine = useCallback(
    async (id: string): Promise<void> => {
      const machine = await adoptCompanyMachine(id);
      if (machine) {
        setError(null);
        setState(takeMachine(machine, templates, true));
      }
    },
    [templates],
  );

  const askAi = async () => {
    const p = process ?? 'Plasma';
    const outcome = await runAiSetup('everything', aiBase(state, processInfo[p].otherProfile, templates), { kind: 'choose' });
    if (outcome === null) return;
    if ('choose' in outcome) {
      const choose = outcome.choose;
      setState((s) => ({ ...s, process: choose, chosen: null, working: null, fromCompany: false, step: 'type' }));
      return;
    }
    setError(null);
    setState(takeMachine(outcome.machine, templates, false));
  };

  const edit = (machine: MachineProfile) => {
    setError(null);
    setState((s) => ({ ...s, working: machine }));
  };

  const saveMachine = async () => {
    if (!working || saving) return;
    setSaving(true);
    const outcome = await saveSetupMachine(working, state.fromCompany);
    setSaving(false);
    if ('error' in outcome) {
      setError(outcome.error);
      return;
    }
    setError(null);
    if (state.fromCompany) {
      finishSetup(true);
      return;
    }
    setState((s) => ({ ...s, working: outcome.machine, step: 'tools' }));
  };

  const importPost = async () => {
    if (!working) return;
    const saved = await importSetupPost(working);
    if (saved) setState((s) => ({ ...s, working: saved }));
  };

  const body = () => {
    if (hasPin && !admin) return <AdminNeeded />;
    if (step === 'type' || (step === 'controller' && process === null)) {
      return (
        <>
          <CompanyMachineOffer onUse={takeCompanyMachine} />
          <ProcessStep
            process={process}
            onChoose={(p) => setState((s) => chooseProcess(s, p))}
            onContinue={() => setState((s) => (s.process ? { ...s, step: 'controller' } : s))}
          />
        </>
      );
    }
    if (step === 'controller' || !working) {
      const p = process ?? 'Plasma';
      return (
        <ControllerStep
          process={p}
          profiles={profilesFor(p, templates)}
          chosen={state.chosen}
          onPick={(id) => setState((s) => pickProfile(s, id, templates))}
          onAi={() => void askAi()}
          onBack={() => go('type')}
          onContinue={() =>
            setState((s) => {
              if (s.chosen === null) return s;
              const picked = pickProfile(s, s.chosen, templates);
              return picked.working ? { ...picked, step: 'machine' } : picked;
            })
          }
        />
      );
    }
    if (step === 'machine') {
      return (
        <MachineStep
          machine={working}
          fromCompany={state.fromCompany}
          error={error}
          busy={saving}
          onChange={edit}
          onBack={() => {
            setError(null);
            setState((s) => ({ ...s, fromCompany: false, step: 'controller' }));
          }}
          onContinue={() => void saveMachine()}
        />
      );
    }
    if (step === 'tools') {
      return <ToolsStep machine={saved ?? working} onBack={() => go('machine')} onContinue={() => go('post')} />;
    }
    if (step === 'post') {
      return (
        <PostStep
          machine={working}
          onImport={() => void importPost()}
          onBack={() => go('tools')}
          onContinue={() => (hasPin ? finish() : go('pin'))}
        />
      );
    }
    return (
      <PinStep
        onSkip={finish}
        onSetPin={async (pin, again) => {
          const problem = await setSetupPin(pin, again);
          if (problem === null) finish();
          return problem;
        }}
      />
    );
  };

  const machineWord = process ? processInfo[process].machine : 'machine';
  return (
    <main className={cx('setup')} aria-label="Machine Setup">
      <div className={cx('setup__card')}>
        <header className={cx('setup__head')}>
          <h1>Welcome to Torvane</h1>
          <p className={cx('muted')}>Set up your {machineWord}. It takes a few minutes, once.</p>
        </header>
        <SetupSteps step={step} process={process} />
        {body()}
      </div>
    </main>
  );
}
