// The review step's sections: the machine's changes or facts, the answer's
// presets with their setting groups, what was left out, what to check, the
// sample file and the sources.
import type { ReactNode } from 'react';
import { Copy } from 'lucide-react';
import type { MachineProfile } from '../../app/forms';
import { machineUnits } from '../../app/forms';
import { Button } from '../../controls/buttons';
import { groupLabel, groupValueText, processOf } from '../../lib/preset_catalogue';
import type { Units } from '../../lib/units';
import { SampleFileSection } from '../../settings/sample_file';
import { cx } from '../../styles/classes';
import { changedMachineKeys, machineField, type MachineFieldKey } from './machine_fields';
import {
  answerMachine,
  changeAgainstBase,
  machineAfter,
  presetColumns,
  presetNote,
  presetValues,
  rowChanges,
  sameAsCurrent,
  shownPreset,
  type ReviewChoice,
  type ReviewContext,
} from './review_state';
import { machineFacts, problemItems } from './setup_texts';

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section>
      <h3>{title}</h3>
      {children}
    </section>
  );
}

/** A list of problems: the first eight and one item that counts the rest. */
export function ProblemList({ problems }: { problems: readonly string[] }) {
  return (
    <ul>
      {problemItems(problems).map((p, i) => (
        <li key={i}>{p}</li>
      ))}
    </ul>
  );
}

function toggled<T>(set: ReadonlySet<T>, item: T, on: boolean): Set<T> {
  const next = new Set(set);
  if (on) next.add(item);
  else next.delete(item);
  return next;
}

function MachineChanges({
  mine,
  theirs,
  taken,
  onToggle,
}: {
  mine: MachineProfile;
  theirs: MachineProfile;
  taken: ReadonlySet<MachineFieldKey>;
  onToggle: (key: MachineFieldKey, on: boolean) => void;
}) {
  const keys = changedMachineKeys(mine, theirs);
  if (keys.length === 0) return <p className={cx('muted')}>No changes to the machine.</p>;
  const units = machineUnits(mine);
  const process = processOf(mine);
  return (
    <>
      {keys.map((key) => {
        const field = machineField(key);
        return (
          <label key={key} className={cx('ai-changes', 'ai-changes--machine')}>
            <input type="checkbox" checked={taken.has(key)} onChange={(e) => onToggle(key, e.target.checked)} />
            <span>
              <b>{field.label(process)}</b>
              <span className={cx('ai-changes__values')}>
                {field.text(mine, units)} → {field.text(theirs, units)}
              </span>
            </span>
          </label>
        );
      })}
    </>
  );
}

export function MachineFacts({ machine, units }: { machine: MachineProfile; units: Units }) {
  return (
    <dl className={cx('ai-facts')}>
      {machineFacts(machine, units).map((fact) => (
        <div key={fact.label}>
          <dt>{fact.label}</dt>
          <dd>
            {fact.value.map((part, i) =>
              part.code ? (
                <code key={i} className={cx('ai-code')}>
                  {part.text}
                </code>
              ) : (
                <span key={i}>{part.text}</span>
              ),
            )}
          </dd>
        </div>
      ))}
    </dl>
  );
}

function PresetTable({
  ctx,
  choice,
  after,
  onChoice,
}: {
  ctx: ReviewContext;
  choice: ReviewChoice;
  after: MachineProfile | null;
  onChoice: (choice: ReviewChoice) => void;
}) {
  const units = machineUnits(after);
  const process = processOf(after);
  const heights = after?.post.heights === 'Program';
  const columns = presetColumns(process, heights);
  const pick = (i: number, on: boolean) => onChoice({ ...choice, picked: toggled(choice.picked, i, on) });
  const take = (i: number, key: string, on: boolean) =>
    onChoice({ ...choice, groups: new Map(choice.groups).set(i, toggled(choice.groups.get(i) ?? new Set<string>(), key, on)) });
  return (
    <table className={cx('tool-table')}>
      <thead>
        <tr>
          <th scope="col">
            <span className={cx('sr-only')}>Use</span>
          </th>
          <th scope="col">Preset</th>
          {columns.map((c) => (
            <th key={c} scope="col">
              {c}
            </th>
          ))}
          <th scope="col">Lead-In</th>
        </tr>
      </thead>
      <tbody>
        {ctx.answer.presets.map((row, i) => {
          const same = sameAsCurrent(row);
          const picked = choice.picked.has(i) && !same;
          const taken = choice.groups.get(i);
          const shown = shownPreset(row, taken);
          const changes = rowChanges(row);
          return (
            <tr key={i} className={cx(same && 'tool-table__off')}>
              <td>
                <input type="checkbox" aria-label={`Use ${row.preset.name}`} checked={picked} disabled={same} onChange={(e) => pick(i, e.target.checked)} />
              </td>
              <td>
                {shown.name}
                <div className={cx('tool-table__note')}>{presetNote(row)}</div>
                {row.current &&
                  changes.map((key) => (
                    <label key={key} className={cx('ai-changes')}>
                      <input type="checkbox" checked={taken?.has(key) ?? false} disabled={!picked} onChange={(e) => take(i, key, e.target.checked)} />
                      <span>
                        {groupLabel(key)}: {groupValueText(key, row.current!, units)} → {groupValueText(key, row.preset, units)}
                      </span>
                    </label>
                  ))}
                {shown.note !== '' && <div className={cx('tool-table__note')}>{shown.note}</div>}
              </td>
              {presetValues(shown, process, units, heights).map((v, c) => (
                <td key={c} className={cx('num')}>
                  {v}
                </td>
              ))}
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

export function ReviewBody({
  ctx,
  choice,
  onChoice,
  onCopyFix,
}: {
  ctx: ReviewContext;
  choice: ReviewChoice;
  onChoice: (choice: ReviewChoice) => void;
  onCopyFix: () => void;
}) {
  const { answer, mine } = ctx;
  const theirs = answerMachine(ctx);
  const after = machineAfter(ctx, choice);
  return (
    <div className={cx('ai-review')}>
      {theirs && changeAgainstBase(ctx) && mine && (
        <Section title="Machine">
          <MachineChanges
            mine={mine}
            theirs={theirs}
            taken={choice.machineKeys}
            onToggle={(key, on) => onChoice({ ...choice, machineKeys: toggled(choice.machineKeys, key, on) })}
          />
        </Section>
      )}
      {theirs && !changeAgainstBase(ctx) && (
        <Section title={ctx.asNew ? 'New Machine' : 'Machine'}>
          <MachineFacts machine={theirs} units={machineUnits(theirs)} />
          <p className={cx('muted')}>Measure the bed travel on the machine before the first cut. Torvane keeps every file inside it.</p>
        </Section>
      )}
      {answer.presets.length > 0 && (
        <Section title="Presets">
          <PresetTable ctx={ctx} choice={choice} after={after} onChoice={onChoice} />
        </Section>
      )}
      {answer.left_out.length > 0 && (
        <div className={cx('callout', 'callout--warn', 'ai-problems', 'ai-left-out')}>
          <p>Torvane left out the presets with these problems:</p>
          <ProblemList problems={answer.left_out} />
          <div className={cx('button-row')}>
            <Button size="sm" icon={Copy} onClick={onCopyFix}>
              Copy Fix Request
            </Button>
            <span>Paste it to the assistant, then add the presets it sends back the same way.</span>
          </div>
        </div>
      )}
      {answer.check.length > 0 && (
        <Section title="Check Before Cutting">
          <ul className={cx('ai-list')}>
            {answer.check.map((c, i) => (
              <li key={i}>{c}</li>
            ))}
          </ul>
        </Section>
      )}
      {after && (
        <SampleFileSection
          machine={after}
          presets={answer.presets.length > 0 ? answer.presets.map((row, i) => shownPreset(row, choice.groups.get(i))) : undefined}
        />
      )}
      {answer.sources.length > 0 && (
        <Section title="Sources">
          <ul className={cx('ai-list', 'muted')}>
            {answer.sources.map((s, i) => (
              <li key={i}>{s}</li>
            ))}
          </ul>
        </Section>
      )}
    </div>
  );
}
