// The machine page of the settings: a working copy of the machine in use,
// saved with Save, and the list of saved machines (switch, add from a
// built-in profile, remove). Without Advanced it shows what an engineer
// needs to check; with it, the controller, layer rules, estimates, the
// whole post and the sample file.
import { memo, useEffect, useId, useState } from 'react';
import { useStore } from 'zustand';
import { Sparkles, Trash2 } from 'lucide-react';
import type { MachineProfile } from '../app/forms';
import { machineProcess } from '../app/forms';
import { useAppStore } from '../app/app_store';
import { Badge, Button } from '../controls/buttons';
import { Select } from '../controls/choice';
import { Field } from '../controls/field';
import { TextInput } from '../controls/inputs';
import { processInfo } from '../lib/preset_catalogue';
import { cx } from '../styles/classes';
import { BevelHeadSection } from './post_form/bevel_head_section';
import { FullPowerField, MillHeightFields, TorchHeightFields } from './post_form/height_fields';
import { postHeights } from './post_form/post_patch';
import { PostSettingsForm } from './post_form/post_settings_form';
import { SampleFileSection } from './sample_file';
import { UnsavedChangesGuard } from './unsaved_guard';
import { createMachineEditor, editedName, noTemplateText, type MachineEditor } from './machine/editor';
import { machineChanged, profileOptions } from './machine/edits';
import { FormGroup } from './machine/form_group';
import {
  CornerSlowdownSection,
  EstimatesSection,
  LayerRulesSection,
  MachineFields,
  OffcutsSection,
  PlateMarkerSection,
  StockSizesSection,
  TableFolderSection,
  type SectionProps,
} from './machine/sections';
import { bevelTemplateFor, matchingTemplate } from './machine/shared';

// The post form and the bevel head change only with the post: typing a name
// leaves them as they are.
const PostForm = memo(PostSettingsForm);
const BevelHead = memo(BevelHeadSection);

function Head({ m, editor, existing, dirty }: { m: MachineProfile; editor: MachineEditor; existing: boolean; dirty: boolean }) {
  const { adding, busy } = useStore(editor.store);
  const info = processInfo[machineProcess(m)];
  return (
    <div className={cx('settings-page__head', 'machine-head')}>
      <div className={cx('machine-head__title')}>
        <h1>{m.name.trim() === '' ? 'New Machine' : m.name}</h1>
        <p className={cx('muted', 'machine-subtitle')}>
          <Badge tone="accent">{info.label}</Badge>
          {info.beta && <Badge tone="warn">Beta</Badge>}
          <span>{m.controller || 'The machine profile every job uses.'}</span>
        </p>
      </div>
      <div className={cx('button-row')}>
        <Button icon={Sparkles} onClick={() => void editor.runAi()}>
          {existing ? 'Change With AI…' : 'Set Up With AI…'}
        </Button>
        <Button disabled={!dirty || busy} onClick={editor.revert}>
          {adding ? 'Cancel' : 'Revert'}
        </Button>
        <Button variant="primary" disabled={!dirty} busy={busy} onClick={() => void editor.save()}>
          Save
        </Button>
      </div>
    </div>
  );
}

function MachinesSection({ editor }: { editor: MachineEditor }) {
  const adding = useStore(editor.store, (s) => s.adding);
  const inUse = useAppStore((s) => s.machine);
  const machines = useAppStore((s) => s.machines);
  const templates = useAppStore((s) => s.templates);
  const ids = { machine: useId(), add: useId() };
  return (
    <FormGroup title="Machines">
      <div className={cx('form-row')}>
        <Field label="Machine" htmlFor={ids.machine}>
          <Select
            id={ids.machine}
            ariaLabel="Machine"
            value={adding ? null : (inUse?.id ?? null)}
            placeholder="New Machine"
            options={machines.map((s) => ({ value: s.id, label: s.name, hint: s.controller || undefined }))}
            onChange={(id) => void editor.switchTo(id)}
          />
        </Field>
        <Field label="Add a Machine" htmlFor={ids.add}>
          <Select
            id={ids.add}
            ariaLabel="Add a machine"
            value={null}
            placeholder="Choose a Profile"
            options={profileOptions(templates)}
            disabled={adding}
            onChange={(id) => void editor.add(id)}
          />
        </Field>
      </div>
      {machines.length > 1 && !adding && inUse && (
        <div className={cx('button-row')}>
          <Button variant="ghost" icon={Trash2} onClick={() => void editor.remove()}>
            Remove {inUse.name}
          </Button>
        </div>
      )}
    </FormGroup>
  );
}

function ControllerSection({ m, edit, editor }: SectionProps & { editor: MachineEditor }) {
  const templates = useAppStore((s) => s.templates);
  const process = machineProcess(m);
  const ids = { controller: useId(), profile: useId() };
  return (
    <FormGroup title="Controller" intro={m.about || undefined}>
      <div className={cx('form-row')}>
        <Field label="Controller" hint="The control software the post writes for." htmlFor={ids.controller}>
          <TextInput id={ids.controller} ariaLabel="Controller" value={m.controller ?? ''} onChange={(controller) => edit({ controller })} />
        </Field>
        <Field label="Load a Profile" hint="Ready-made posts for common controllers, each built from its manual." htmlFor={ids.profile}>
          <Select
            id={ids.profile}
            ariaLabel="Load a controller profile"
            value={null}
            placeholder="Choose a Profile"
            options={profileOptions(templates.filter((t) => machineProcess(t) === process))}
            onChange={(id) => void editor.loadProfile(id)}
          />
        </Field>
      </div>
    </FormGroup>
  );
}

/** The post fields an engineer checks without Advanced, by process. */
function BasicPostSection({ m, editPost }: SectionProps) {
  const process = machineProcess(m);
  const units = m.display_units;
  if (process === 'Mill') {
    return (
      <FormGroup title="Heights" intro="Measured from the top of the stock. The machine needs the clearance before it can be saved.">
        <MillHeightFields post={m.post} units={units} onChange={editPost} />
      </FormGroup>
    );
  }
  if (process === 'Laser') {
    return (
      <FormGroup title="Laser Power" intro="What your controller reads as full power.">
        <div className={cx('form-row')}>
          <FullPowerField post={m.post} onChange={editPost} />
        </div>
      </FormGroup>
    );
  }
  if (postHeights(m.post) !== 'Program') return null;
  return (
    <FormGroup
      title={process === 'Waterjet' ? 'Head Heights' : 'Torch Heights'}
      intro="The file moves Z, so the machine needs these before it can be saved."
    >
      <TorchHeightFields post={m.post} units={units} onChange={editPost} />
    </FormGroup>
  );
}

export function MachinePage() {
  const [editor] = useState(createMachineEditor);
  useEffect(() => editor.follow(), [editor]);
  const { working, adding, error, folderTest } = useStore(editor.store);
  const inUse = useAppStore((s) => s.machine);
  const templates = useAppStore((s) => s.templates);
  const advanced = useAppStore((s) => s.advanced);
  if (!working) {
    return (
      <section className={cx('settings-page')} aria-label="Machine">
        <div className={cx('callout', 'callout--error')} role="alert">
          {noTemplateText}
        </div>
      </section>
    );
  }
  const m = working;
  const dirty = adding || machineChanged(m, inUse);
  const existing = !adding && m.id !== '';
  const process = machineProcess(m);
  const cutting = process !== 'Mill';
  const bevelled = process === 'Plasma' || process === 'Waterjet';
  const template = matchingTemplate(m, templates);
  const bevelHead = bevelTemplateFor(m, templates)?.post.bevel ?? template?.post.bevel ?? null;
  const props: SectionProps = { m, edit: editor.edit, editPost: editor.editPost, replace: editor.replace };
  const postJson = JSON.stringify(m.post);
  return (
    <section className={cx('settings-page', 'machine-page')} aria-label="Machine">
      <Head m={m} editor={editor} existing={existing} dirty={dirty} />
      <UnsavedChangesGuard changed={dirty} name={editedName(m)} save={editor.save} />
      {error && (
        <div className={cx('callout', 'callout--error')} role="alert">
          {error}
        </div>
      )}
      <MachinesSection editor={editor} />
      {advanced && <ControllerSection {...props} editor={editor} />}
      <MachineFields {...props} advanced={advanced} />
      <TableFolderSection
        m={m}
        folderTest={folderTest}
        onFolder={editor.setFolder}
        onBrowse={() => void editor.browseFolder()}
        onTest={() => void editor.testFolder()}
      />
      <StockSizesSection {...props} advanced={advanced} />
      {cutting && <OffcutsSection {...props} />}
      {bevelled && <PlateMarkerSection {...props} template={template} />}
      {cutting && <CornerSlowdownSection {...props} />}
      {bevelled && (
        <FormGroup title="Bevel Head (Beta)" intro="Cuts edges at an angle with a head that tilts, set per side in Edit Part.">
          <BevelHead post={m.post} template={bevelHead} units={m.display_units} advanced={advanced} onChange={editor.editPost} />
        </FormGroup>
      )}
      {advanced ? (
        <>
          <LayerRulesSection {...props} />
          <EstimatesSection {...props} />
          <PostForm
            process={process}
            post={m.post}
            units={m.display_units}
            onChange={editor.editPost}
            canReset={template !== null && JSON.stringify(template.post) !== postJson}
            onReset={editor.resetPost}
            onImport={editor.importPost}
            onExport={editor.exportPost}
          />
          <SampleFileSection machine={m} />
        </>
      ) : (
        <BasicPostSection {...props} />
      )}
    </section>
  );
}
