// The AI setup dialog over the commands of the stand-in, which answers them
// from a script or hands them on to the program: one button per scope opens
// the dialog for the machine in use, and its answer is shown as JSON under
// "Answer". The screens that open it for real (the machine page, the presets
// page and the setup wizard) add their own click paths.
import { useState } from 'react';
import type { Scope } from '../../app/forms.ts';
import { useAppStore } from '../../app/app_store.ts';
import { Button } from '../../controls/buttons.tsx';
import { registerAiSetupDialog } from '../../dialogs/ai_setup/register.ts';
import { dialogs } from '../../job/dialog_queue.ts';
import { mountSettingsPage } from './settings_host.tsx';

registerAiSetupDialog();

const scopes: [Scope, string][] = [
  ['presets', 'Presets From AI'],
  ['change', 'Change With AI'],
  ['everything', 'Set Up With AI'],
];

function Page() {
  const machine = useAppStore((s) => s.machine);
  const [answer, setAnswer] = useState('');
  if (!machine) return <main>Loading</main>;
  return (
    <main className="settings-page">
      <div className="button-row">
        {scopes.map(([scope, label]) => (
          <Button key={scope} onClick={() => void dialogs.aiSetup(scope, scope === 'presets' ? null : machine).then((a) => setAnswer(JSON.stringify(a)))}>
            {label}
          </Button>
        ))}
      </div>
      <output aria-label="Answer">{answer}</output>
    </main>
  );
}

mountSettingsPage(<Page />);
