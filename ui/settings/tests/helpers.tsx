// What the settings tests share: the recorded machines, a drafted input
// typed into and left, and a machine page as the machine editor places the
// post form (the post edited in a working copy under the leave guard).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { useState } from 'react';
import { act, fireEvent, screen } from '@testing-library/react';
import type { MachineProfile } from '../../app/forms';
import { machineProcess } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { PostSettingsForm } from '../post_form/post_settings_form';
import { applyPostPatch } from '../post_form/post_patch';
import { UnsavedChangesGuard } from '../unsaved_guard';

const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');
const recorded = (name: string): MachineProfile => JSON.parse(readFileSync(join(answers, name), 'utf8'));
export const plasmaMachine = () => recorded('machine_profile_plasma.json');
export const routerMachine = () => recorded('machine_profile_router.json');

export function typeInto(name: string, text: string) {
  const input = screen.getByRole('textbox', { name }) as HTMLInputElement;
  act(() => input.focus());
  fireEvent.change(input, { target: { value: text } });
  act(() => input.blur());
}

/** The answer the stand-in machine page's save gives. */
export const pageSave = { ok: true, calls: 0 };

export function StandInMachinePage() {
  const machine = useAppStore((s) => s.machine)!;
  const advanced = useAppStore((s) => s.advanced);
  const [post, setPost] = useState(machine.post);
  const save = async () => {
    pageSave.calls++;
    return pageSave.ok;
  };
  return (
    <section className="settings-page">
      <UnsavedChangesGuard changed={JSON.stringify(post) !== JSON.stringify(machine.post)} name={machine.name} save={save} />
      <h1>Machine</h1>
      {advanced && (
        <PostSettingsForm
          process={machineProcess(machine)}
          post={post}
          units={machine.display_units}
          onChange={(patch) => setPost((p) => applyPostPatch(p, patch))}
          canReset={false}
          onReset={() => {}}
          onImport={() => {}}
          onExport={() => {}}
        />
      )}
    </section>
  );
}
