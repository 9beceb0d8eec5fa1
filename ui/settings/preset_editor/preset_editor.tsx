// The form of one preset of the machine in use, on the right of the presets
// page. The page keeps the working copy; every field change comes back to it
// through the automatic naming. Save checks the required values before it
// calls the native side; the calibration dialogs hand back a kerf, a bevel
// row or a coupon job to make.
import { useEffect, useRef, useState } from 'react';
import * as Menu from '@radix-ui/react-dropdown-menu';
import { CopyPlus, Trash2 } from 'lucide-react';
import type { BevelRow, PresetList, ProcessPreset } from '../../app/forms';
import { nativePreset, presetBevel } from '../../app/forms';
import { errorMessage } from '../../app/bridge';
import { services } from '../../app/services';
import { useAppStore } from '../../app/app_store';
import { Button } from '../../controls/buttons';
import { copyPresetToMachine } from '../../job/admin_actions';
import { dialogs } from '../../job/dialog_queue';
import { bevelCouponJob, couponJob } from '../../job/job_files';
import { toast } from '../../job/toast_store';
import { cx } from '../../styles/classes';
import { UnsavedChangesGuard } from '../unsaved_guard';
import { newPresetDraft, type PresetDraft } from '../preset_shared';
import { changePresetDraft, checkPresetDraft, mergeBevelRow } from './preset_draft';
import type { SectionProps } from './form_parts';
import { CuttingSection, HeightsSection, LayoutSection, LeadsSection, MaterialSection, SmallHolesSection, saveFirst } from './sections';
import { MillSections } from './mill_sections';
import { BevelSection } from './bevel_section';

export interface PresetEditorProps {
  /** The working copy. */
  preset: PresetDraft;
  /** The saved preset it came from; none for a new or duplicated preset. */
  entry: ProcessPreset | null;
  onChange: (preset: PresetDraft) => void;
  /** The preset as saved, with the id the native side gave it. */
  onSaved: (preset: ProcessPreset) => void;
  /** The preset list after the delete. */
  onDeleted: (list: PresetList) => void;
  /** The page's discard check, run before a coupon job takes the screen. */
  leaveCheck: () => Promise<boolean>;
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

const isRow = (v: unknown): v is BevelRow =>
  typeof v === 'object' && v !== null && ['angle_deg', 'tilt_deg', 'kerf_mm', 'feed_mm_min', 'offset_mm'].every((k) => typeof (v as Record<string, unknown>)[k] === 'number');

export function PresetEditor({ preset, entry, onChange, onSaved, onDeleted, leaveCheck }: PresetEditorProps) {
  const machine = useAppStore((s) => s.machine);
  const machines = useAppStore((s) => s.machines);
  const advanced = useAppStore((s) => s.advanced);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The calibration answers and the guard's save come after an await: they read the working copy as it is then.
  const latest = useRef(preset);
  useEffect(() => {
    latest.current = preset;
  }, [preset]);

  const units = machine?.display_units ?? 'in';
  const isNew = entry === null;
  const saveable = isNew || !same(preset, entry);
  const changed = entry ? !same(preset, entry) : !same(preset, newPresetDraft(preset.machine_id ?? '', preset.process));
  const heightsOffered = machine?.post.heights === 'Program';
  const bevelOffered = machine?.post.bevel != null;
  const cutting = preset.process === 'Plasma' || preset.process === 'Waterjet';
  const targets = machines.filter((m) => m.id !== preset.machine_id && m.process === preset.process);

  const change = (c: Partial<PresetDraft>) => {
    setError(null);
    const next = changePresetDraft(latest.current, c, units);
    latest.current = next;
    onChange(next);
  };

  async function save(): Promise<boolean> {
    const checked = checkPresetDraft(latest.current);
    if (typeof checked === 'string') {
      setError(checked);
      return false;
    }
    setBusy(true);
    try {
      const answer = await services.api.savePreset(nativePreset(checked));
      useAppStore.getState().setPresets(answer.presets);
      toast.success('Preset Saved', checked.name);
      onSaved({ ...checked, id: answer.id });
      return true;
    } catch (e) {
      setError(errorMessage(e));
      return false;
    } finally {
      setBusy(false);
    }
  }

  async function remove() {
    if (!entry) return;
    const yes = await dialogs.confirm({
      title: `Delete ${entry.name}?`,
      message: 'Jobs already saved keep their own copy of the preset. A backup stays in the presets folder.',
      confirm: 'Delete',
      cancel: 'Cancel',
      danger: true,
    });
    if (!yes) return;
    try {
      const list = await services.api.deletePreset(entry.id);
      useAppStore.getState().setPresets(list);
      onDeleted(list);
    } catch (e) {
      setError(errorMessage(e));
    }
  }

  async function calibrateKerf(saved: ProcessPreset) {
    let answer: unknown;
    try {
      answer = await dialogs.calibrateKerf(saved, units);
    } catch (e) {
      return setError(errorMessage(e));
    }
    if (answer === 'coupon') {
      if (await leaveCheck()) await couponJob(saved);
    } else if (answer && typeof answer === 'object' && typeof (answer as { kerf_mm?: unknown }).kerf_mm === 'number') {
      change({ kerf_mm: (answer as { kerf_mm: number }).kerf_mm });
    }
  }

  async function calibrateBevel(saved: ProcessPreset) {
    let answer: unknown;
    try {
      answer = await dialogs.calibrateBevel(saved, units);
    } catch (e) {
      return setError(errorMessage(e));
    }
    if (!answer || typeof answer !== 'object') return;
    const { coupon_deg, row } = answer as { coupon_deg?: unknown; row?: unknown };
    if (typeof coupon_deg === 'number') {
      if (await leaveCheck()) await bevelCouponJob(saved, coupon_deg);
    } else if (isRow(row)) {
      change({ bevel: mergeBevelRow(presetBevel(latest.current as ProcessPreset), row) });
    }
  }

  const props: SectionProps = { preset, units, advanced, change };
  return (
    <div className={cx('preset-editor')}>
      <header className={cx('settings-page__head')}>
        <div className={cx('preset-editor__title')}>
          <h1>{preset.name.trim() === '' ? 'New Preset' : preset.name}</h1>
          {isNew ? <p className={cx('muted')}>Not saved yet</p> : <span className={cx('mono-chip')}>{entry.id}</span>}
        </div>
        <span className={cx('spacer')} />
        {entry && targets.length > 0 && (
          <Menu.Root>
            <Menu.Trigger asChild disabled={saveable}>
              <Button icon={CopyPlus} disabled={saveable} title={saveable ? saveFirst : undefined}>
                Copy To…
              </Button>
            </Menu.Trigger>
            <Menu.Portal>
              <Menu.Content className={cx('menu')} sideOffset={6} align="end">
                {targets.map((m) => (
                  <Menu.Item key={m.id} className={cx('menu__item')} onSelect={() => void copyPresetToMachine(entry.id, m)}>
                    {m.name}
                  </Menu.Item>
                ))}
              </Menu.Content>
            </Menu.Portal>
          </Menu.Root>
        )}
        {entry && (
          <Button variant="danger" icon={Trash2} onClick={() => void remove()}>
            Delete
          </Button>
        )}
        <Button variant="primary" disabled={!saveable} busy={busy} onClick={() => void save()}>
          Save
        </Button>
      </header>
      <UnsavedChangesGuard changed={changed} name={preset.name.trim() === '' ? 'the new preset' : preset.name} save={save} />
      {error !== null && (
        <div className={cx('callout', 'callout--error')} role="alert">
          {error}
        </div>
      )}
      <MaterialSection {...props} />
      <CuttingSection {...props} onCalibrate={entry && preset.process !== 'Mill' ? () => void calibrateKerf(entry) : null} />
      {preset.process === 'Mill' && <MillSections {...props} />}
      {cutting && bevelOffered && <BevelSection {...props} onCalibrate={entry ? () => void calibrateBevel(entry) : null} />}
      <LeadsSection {...props} />
      {advanced && <SmallHolesSection {...props} />}
      {cutting && (advanced || heightsOffered) && <HeightsSection {...props} />}
      <LayoutSection {...props} />
    </div>
  );
}
