// The G-code the machine's post writes for a small sample part, rewritten a
// moment after each edit of the post so its effect shows at once. Nothing of
// it is saved.
import { useEffect, useId, useRef, useState } from 'react';
import type { GcodeSample, MachineProfile, ProcessPreset } from '../app/forms';
import { machineUnits, nativeMachine, nativePreset } from '../app/forms';
import { useAppStore } from '../app/app_store';
import { errorMessage } from '../app/bridge';
import { services } from '../app/services';
import { Select } from '../controls/choice';
import { Field } from '../controls/field';
import { clock } from '../job/clock';
import { cx } from '../styles/classes';
import { chosenPreset, offeredPresets, sampleIntro, sampleKey } from './sample_inputs';

/** The wait after the last edit before a sample is written, ms. */
export const sampleWaitMs = 250;

export interface SampleFileSectionProps {
  machine: MachineProfile;
  presets?: readonly ProcessPreset[];
}

export function SampleFileSection({ machine, presets }: SampleFileSectionProps) {
  const stored = useAppStore((s) => s.presets);
  const inUse = useAppStore((s) => s.machine);
  const offered = offeredPresets(presets, stored, inUse);
  const [chosenId, setChosenId] = useState<string | null>(() => offered[0]?.id ?? null);
  const preset = chosenPreset(offered, chosenId);
  const key = preset ? sampleKey(machine, preset) : null;
  const [shown, setShown] = useState<{ sample: GcodeSample; key: string } | null>(null);
  // The machine as edited when the wait ends; edits outside the key send it too.
  const latestMachine = useRef(machine);
  latestMachine.current = machine;
  // The key holds everything of the preset and the post that the sample depends on.
  const latestPreset = useRef(preset);
  latestPreset.current = preset;
  const selectId = useId();
  const titleId = useId();

  useEffect(() => {
    const preset = latestPreset.current;
    if (key === null || preset === null) return;
    // Cleared by a newer key or by leaving: the answer to this call is then dropped.
    let current = true;
    const timer = clock.timer(() => {
      services.api.sampleGcode(nativeMachine(latestMachine.current), nativePreset(preset)).then(
        (sample) => current && setShown({ sample, key }),
        (e: unknown) => current && setShown({ sample: { gcode: null, problems: [errorMessage(e)] }, key }),
      );
    }, sampleWaitMs);
    return () => {
      current = false;
      clock.cancelTimer(timer);
    };
  }, [key]);

  const sample = shown?.sample;
  return (
    <section className={cx('form-group')} aria-labelledby={titleId}>
      <header>
        <h2 id={titleId}>Sample File</h2>
        <p className={cx('muted')}>{sampleIntro(machineUnits(machine))}</p>
      </header>
      <div className={cx('form-group__body')}>
        {preset === null ? (
          <p className={cx('muted')}>Add a preset to see what this post writes.</p>
        ) : (
          <>
            <div className={cx('narrow')}>
              <Field label="Preset" htmlFor={selectId}>
                <Select
                  id={selectId}
                  ariaLabel="Preset for the sample"
                  value={preset.id}
                  options={offered.map((p) => ({ value: p.id, label: p.name }))}
                  onChange={setChosenId}
                />
              </Field>
            </div>
            {shown?.key !== key && <p className={cx('muted')}>Writing the sample…</p>}
            {sample?.problems.map((problem, i) => (
              <div key={i} className={cx('callout', 'callout--error')} role="alert">
                {problem}
              </div>
            ))}
            {sample?.gcode != null && <pre className={cx('code-box', 'num')}>{sample.gcode}</pre>}
          </>
        )}
      </div>
    </section>
  );
}
