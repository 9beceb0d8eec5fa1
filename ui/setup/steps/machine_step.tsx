// The third step: the machine itself. Its name and units, the bed travel,
// the heights or power the process needs, and the table folder that Send to
// Table writes into.
import { useId, useState } from 'react';
import { FolderOpen } from 'lucide-react';
import type { MachineProfile, PostConfig, WorkUnits } from '../../app/forms';
import { machineProcess } from '../../app/forms';
import { errorMessage } from '../../app/bridge';
import { services } from '../../app/services';
import { Button } from '../../controls/buttons';
import { SegmentedControl } from '../../controls/choice';
import { Field } from '../../controls/field';
import { TextInput } from '../../controls/inputs';
import { pickFolder } from '../../lib/file_dialogs';
import { cx } from '../../styles/classes';
import { FullPowerField, MillHeightFields } from '../../settings/post_form/height_fields';
import { PostLength, PostSpeed } from '../../settings/post_form/post_inputs';
import { applyPostPatch, postProbe, postSafeHeight, type PostPatch } from '../../settings/post_form/post_patch';
import { showsProbe } from '../wizard_state';
import { StepForm } from './step_form';

export const folderWritable = 'Torvane can write to this folder.';
export const folderHint =
  "Where Send to Table puts jobs: a folder the machine's controller reads, such as a network share. You can set it later.";

export interface MachineStepProps {
  machine: MachineProfile;
  fromCompany: boolean;
  /** The last Continue's failure; cleared by any edit. */
  error: string | null;
  busy: boolean;
  onChange: (machine: MachineProfile) => void;
  onBack: () => void;
  onContinue: () => void;
}

type FolderTest = { ok: boolean; text: string } | null;

/** A typed folder; an empty or blank box is no folder. */
const folderOf = (text: string): string | null => (text.trim() === '' ? null : text);

function ProbeFields({ post, units, onPost }: { post: PostConfig; units: WorkUnits; onPost: (patch: PostPatch) => void }) {
  const probe = postProbe(post);
  const setProbe = (field: keyof typeof probe) => (v: number) => onPost({ probe: { ...probe, [field]: v } });
  return (
    <>
      <p className={cx('muted')}>
        Your controller lets the file move Z, so Torvane touches off the plate at every pierce. These numbers come from your
        table: the probe settings are in its manual.
      </p>
      <div className={cx('form-row')}>
        <PostLength
          label="Safe Height"
          hint="Every rapid runs this high over the plate."
          ariaLabel="Safe height"
          mm={postSafeHeight(post)}
          units={units}
          allowZero
          onChange={(v) => onPost({ safe_height_mm: v })}
        />
        <PostSpeed label="Probe Feed" ariaLabel="Probe feed" mmMin={probe.feed_mm_min} units={units} optional onChange={setProbe('feed_mm_min')} />
        <PostLength
          label="Probe Depth"
          hint="How far down it searches."
          ariaLabel="Probe depth"
          mm={probe.depth_mm}
          units={units}
          allowZero
          onChange={setProbe('depth_mm')}
        />
        <PostLength
          label="Switch Offset"
          hint="Floating head travel."
          ariaLabel="Switch offset"
          mm={probe.switch_offset_mm}
          units={units}
          allowZero
          onChange={setProbe('switch_offset_mm')}
        />
      </div>
    </>
  );
}

export function MachineStep({ machine, fromCompany, error, busy, onChange, onBack, onContinue }: MachineStepProps) {
  const [test, setTest] = useState<FolderTest>(null);
  const [testing, setTesting] = useState(false);
  const nameId = useId();
  const folderId = useId();
  const units = machine.display_units;
  const process = machineProcess(machine);
  const change = (patch: Partial<MachineProfile>) => onChange({ ...machine, ...patch });
  const changePost = (patch: PostPatch) => change({ post: applyPostPatch(machine.post, patch) });
  const setFolder = (folder: string | null) => {
    setTest(null);
    change({ hot_folder: folder });
  };

  const browse = async () => {
    const picked = await pickFolder('Table Folder', machine.hot_folder).catch(() => null);
    if (picked) setFolder(picked);
  };
  const testFolder = async () => {
    const folder = machine.hot_folder;
    if (!folder) return;
    setTesting(true);
    try {
      await services.api.testFolder(folder);
      setTest({ ok: true, text: folderWritable });
    } catch (e) {
      setTest({ ok: false, text: errorMessage(e) });
    } finally {
      setTesting(false);
    }
  };

  return (
    <StepForm
      title="Set Up the Machine"
      intro={
        fromCompany
          ? "Your company's machine, with its presets and stock. Set the table folder this computer sends jobs to."
          : 'The bed travel bounds every file Torvane writes, so measure it on the machine rather than taking it from a brochure.'
      }
      actions={
        <>
          <Button variant="ghost" onClick={onBack}>
            Back
          </Button>
          <Button variant="primary" busy={busy} onClick={onContinue}>
            Continue
          </Button>
        </>
      }
    >
      {error !== null && (
        <div className={cx('callout', 'callout--error')} role="alert">
          {error}
        </div>
      )}
      <div className={cx('form-row')}>
        <Field label="Name" hint="What engineers see, such as the machine's model." htmlFor={nameId}>
          <TextInput id={nameId} ariaLabel="Machine name" value={machine.name} onChange={(name) => change({ name })} />
        </Field>
        <Field label="Display Units">
          <SegmentedControl
            ariaLabel="Display units"
            value={units}
            options={[
              { value: 'in', label: 'Inches' },
              { value: 'mm', label: 'Millimeters' },
            ]}
            onChange={(v) => change({ display_units: v as WorkUnits })}
          />
        </Field>
      </div>
      <div className={cx('form-row')}>
        <PostLength label="Bed X Travel" mm={machine.bed_mm.x} units={units} allowZero onChange={(x) => change({ bed_mm: { ...machine.bed_mm, x } })} />
        <PostLength label="Bed Y Travel" mm={machine.bed_mm.y} units={units} allowZero onChange={(y) => change({ bed_mm: { ...machine.bed_mm, y } })} />
      </div>
      {process === 'Mill' && (
        <>
          <p className={cx('muted')}>
            Heights are measured from the top of the stock. Rapids run at the clearance height, and Z zero is where you touch
            off the tool.
          </p>
          <MillHeightFields post={machine.post} units={units} onChange={changePost} />
        </>
      )}
      {process === 'Laser' && (
        <>
          <p className={cx('muted')}>Torvane writes laser power as an S value. Enter the one your controller reads as full power.</p>
          <FullPowerField post={machine.post} onChange={changePost} />
        </>
      )}
      {showsProbe(machine) && <ProbeFields post={machine.post} units={units} onPost={changePost} />}
      <Field
        label="Table Folder"
        htmlFor={folderId}
        hint={test ? <span className={cx(test.ok ? 'ok-text' : 'error-text')}>{test.text}</span> : folderHint}
      >
        <div className={cx('folder-pick')}>
          <TextInput
            id={folderId}
            mono
            ariaLabel="Table folder"
            placeholder="Not Set"
            value={machine.hot_folder ?? ''}
            onChange={(text) => setFolder(folderOf(text))}
          />
          <Button icon={FolderOpen} onClick={() => void browse()}>
            Browse
          </Button>
          <Button disabled={!machine.hot_folder} busy={testing} onClick={() => void testFolder()}>
            Test Folder
          </Button>
        </div>
      </Field>
    </StepForm>
  );
}
