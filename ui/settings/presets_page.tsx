// The presets tab: the presets of the machine in use on the left, with the
// machine picker and the tools to make, duplicate, import and export them,
// and the editor of the chosen one on the right. The page keeps the working
// copy; leaving it with edits (another preset, New, an import, another
// machine) asks first.
import { useState } from 'react';
import { Copy, Download, Plus, Sparkles, Upload } from 'lucide-react';
import type { MachineProfile, PresetList, ProcessPreset } from '../app/forms';
import { errorMessage } from '../app/bridge';
import { services } from '../app/services';
import { presetsOfMachine, useAppStore } from '../app/app_store';
import { Button, IconButton, Tooltip } from '../controls/buttons';
import { Select } from '../controls/choice';
import { importPresetFile, runAiSetup, switchMachineAction } from '../job/admin_actions';
import { dialogs } from '../job/dialog_queue';
import { toast } from '../job/toast_store';
import { pickPresetsExportPath } from '../lib/file_dialogs';
import { processInfo, processOf } from '../lib/preset_catalogue';
import { cx } from '../styles/classes';
import { newPresetDraft, presetSummary, type PresetDraft } from './preset_shared';
import { PresetEditor } from './preset_editor/preset_editor';

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** The machine's presets as the app store holds them now. */
const machinePresets = (machineId: string) => presetsOfMachine(useAppStore.getState().presets, machineId).map((e) => e.preset);

function MachinePicker({ machine, onPick }: { machine: MachineProfile; onPick: (id: string) => void }) {
  const machines = useAppStore((s) => s.machines);
  if (machines.length <= 1) return <p className={cx('presets__machine')}>{machine.name}</p>;
  return (
    <Select
      ariaLabel="Machine"
      value={machine.id}
      options={machines.map((m) => ({ value: m.id, label: m.name, hint: m.controller }))}
      onChange={onPick}
    />
  );
}

interface Selection {
  /** The list entry being edited; none for a new or duplicated preset. */
  id: string | null;
  working: PresetDraft | null;
  /** Counts the selections, so the editor is built afresh for each. */
  serial: number;
}

function firstOf(machineId: string, serial: number): Selection {
  const first = machinePresets(machineId)[0] ?? null;
  return { id: first?.id ?? null, working: first, serial };
}

function PresetsOfMachine({ machine }: { machine: MachineProfile | null }) {
  const machineId = machine?.id ?? '';
  const process = processOf(machine);
  const units = machine?.display_units ?? 'in';
  const stored = useAppStore((s) => s.presets);
  const problems = useAppStore((s) => s.presetProblems);
  const presets = presetsOfMachine(stored, machineId).map((e) => e.preset);
  const [sel, setSel] = useState<Selection>(() => firstOf(machineId, 0));
  const entry = sel.id === null ? null : (presets.find((p) => p.id === sel.id) ?? null);

  const select = (id: string | null, working: PresetDraft | null) => setSel((s) => ({ id, working, serial: s.serial + 1 }));

  /** Whether the working copy may go: unchanged, or the user chose to discard it. */
  async function discardCheck(): Promise<boolean> {
    const working = sel.working;
    if (!working) return true;
    const base = entry ?? newPresetDraft(machineId, process);
    if (same(working, base)) return true;
    return dialogs.confirm({
      title: 'Discard your changes?',
      message: `${working.name.trim() === '' ? 'The new preset' : working.name} has changes that aren't saved.`,
      confirm: 'Discard',
      cancel: 'Keep Editing',
    });
  }

  /** After presets came in from elsewhere: the same entry when it is still there, else the first. */
  function reselect() {
    const now = machinePresets(machineId);
    const keep = now.find((p) => p.id === sel.id) ?? now[0] ?? null;
    select(keep?.id ?? null, keep);
  }

  async function pick(p: ProcessPreset) {
    if (await discardCheck()) select(p.id, p);
  }

  async function startNew() {
    if (await discardCheck()) select(null, newPresetDraft(machineId, process));
  }

  function duplicate() {
    if (!sel.working) return;
    select(null, { ...sel.working, id: '', name: `${sel.working.name} copy` });
  }

  async function askAi() {
    if (!(await discardCheck())) return;
    await runAiSetup('presets', null);
    reselect();
  }

  async function importFile() {
    if (!(await discardCheck())) return;
    if (await importPresetFile()) reselect();
  }

  async function exportAll() {
    try {
      const path = await pickPresetsExportPath();
      if (!path) return;
      await services.api.exportPresets(
        path,
        presets.map((p) => p.id),
      );
      toast.success('Presets Exported', path);
    } catch (e) {
      toast.error("Couldn't Export Presets", errorMessage(e));
    }
  }

  async function switchMachine(id: string) {
    if (id === machineId || !(await discardCheck())) return;
    // The page starts over when the machine in use changes.
    await switchMachineAction(id);
  }

  function saved(p: ProcessPreset) {
    const listed = machinePresets(machineId).find((q) => q.id === p.id);
    select(p.id, listed ?? p);
  }

  function deleted(list: PresetList) {
    const first = presetsOfMachine(list.presets, machineId)[0]?.preset ?? null;
    select(first?.id ?? null, first);
  }

  const importLabel = process === 'Plasma' ? 'Import Presets or SheetCAM Tools…' : 'Import Presets…';
  return (
    <div className={cx('presets')}>
      <div className={cx('presets__list')}>
        {machine && <MachinePicker machine={machine} onPick={(id) => void switchMachine(id)} />}
        <div className={cx('presets__tools')}>
          <Button size="sm" icon={Plus} onClick={() => void startNew()}>
            New
          </Button>
          <Button size="sm" icon={Copy} disabled={entry === null} onClick={duplicate}>
            Duplicate
          </Button>
          <span className={cx('spacer')} />
          <Tooltip label={`Make presets from ${processInfo[process].charts} with your AI assistant`}>
            <Button size="sm" variant="ghost" icon={Sparkles} onClick={() => void askAi()}>
              Ask AI
            </Button>
          </Tooltip>
          <IconButton icon={Upload} label={importLabel} onClick={() => void importFile()} />
          <IconButton icon={Download} label="Export Presets…" disabled={presets.length === 0} onClick={() => void exportAll()} />
        </div>
        {problems.map((text) => (
          <div key={text} className={cx('callout', 'callout--error')}>
            {text}
          </div>
        ))}
        <div className={cx('preset-list')}>
          {presets.map((p) => (
            <button
              key={p.id}
              type="button"
              className={cx('preset-item', p.id === sel.id && 'preset-item--active')}
              aria-current={p.id === sel.id ? 'true' : undefined}
              onClick={() => void pick(p)}
            >
              <span className={cx('preset-item__name')}>{p.name}</span>
              <span className={cx('preset-item__meta', 'num')}>{presetSummary(p, units)}</span>
            </button>
          ))}
        </div>
      </div>
      <div className={cx('presets__editor')}>
        {sel.working ? (
          <PresetEditor
            key={sel.serial}
            preset={sel.working}
            entry={entry}
            onChange={(working) => setSel((s) => ({ ...s, working }))}
            onSaved={saved}
            onDeleted={deleted}
            leaveCheck={discardCheck}
          />
        ) : (
          <p className={cx('muted')}>{presets.length === 0 ? 'No presets yet.' : 'Pick a preset to edit it.'}</p>
        )}
      </div>
    </div>
  );
}

export function PresetsPage() {
  const machine = useAppStore((s) => s.machine);
  // Built afresh whenever the machine in use changes: a switch starts over on its first preset.
  return <PresetsOfMachine key={machine?.id ?? ''} machine={machine} />;
}
