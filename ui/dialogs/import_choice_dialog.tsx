// How to read a drawing: the units when it names none (with its size read
// either way), or whether to take a file of several parts as separate parts;
// the answer may go for the other files of the import that ask the same.
import { useState } from 'react';
import { Button } from '../controls/buttons';
import { SegmentedControl, Switch } from '../controls/choice';
import { Modal } from '../controls/modal';
import { cx } from '../styles/classes';
import { countNoun, formatSize, type Units } from '../lib/units';
import { machineUnits } from '../app/forms';
import { useAppStore } from '../app/app_store';
import type { DialogComponentProps } from '../job/dialog_queue';

/** The file name the parts are named after: a final ".dxf" in any case dropped, other extensions kept. */
export function partBaseName(fileName: string): string {
  return fileName.replace(/\.dxf$/i, '');
}

export function othersSwitchLabel(others: number): string {
  return others === 1 ? 'Use for the Next File' : `Use for the Other ${others} Files`;
}

export function partsNote(fileName: string, count: number, unitsMissing: boolean): string | null {
  if (count <= 1) return null;
  const base = partBaseName(fileName);
  return unitsMissing
    ? `It has ${countNoun(count, 'separate part')}. They come in as ${base}-1, -2, and so on.`
    : `They come in as ${base}-1, -2, and so on, each with its own quantity.`;
}

export function ImportChoiceDialog({ request, answer }: DialogComponentProps<'import-choice'>) {
  const { choice, units: startUnits, others } = request.props;
  const [units, setUnits] = useState<Units>(startUnits);
  const [all, setAll] = useState(false);
  const display = machineUnits(useAppStore((s) => s.machine));
  const missing = choice.units_missing;
  const count = choice.part_count;
  const cancel = () => answer({ accept: false, units: null, all: false });
  const accept = () => answer({ accept: true, units: missing ? units : null, all: others > 0 && all });
  const [w, h] = units === 'in' ? choice.as_inches : choice.as_mm;
  const note = partsNote(choice.file_name, count, missing);
  return (
    <Modal
      open
      title={missing ? 'Which units?' : `Import as ${count} parts?`}
      description={
        <>
          <b>{choice.file_name}</b>
          {missing ? " doesn't say what units it uses. Pick the units it was drawn in and check the size." : ` has ${count} separate parts.`}
        </>
      }
      onClose={cancel}
      footer={
        <>
          <Button onClick={cancel}>Cancel</Button>
          <Button variant="primary" autoFocus onClick={accept}>
            {count > 1 ? `Import ${count} Parts` : 'Import'}
          </Button>
        </>
      }
    >
      {missing && (
        <>
          <SegmentedControl
            ariaLabel="Drawing units"
            value={units}
            onChange={(v) => setUnits(v as Units)}
            options={[
              { value: 'in', label: 'Inches' },
              { value: 'mm', label: 'Millimeters' },
            ]}
          />
          <p>
            {`Overall size: ${formatSize(w, h, display)}`}
            {display !== units && ` (${formatSize(w, h, units)})`}
          </p>
        </>
      )}
      {note && <p className={cx('muted')}>{note}</p>}
      {others > 0 && <Switch checked={all} onChange={setAll} label={othersSwitchLabel(others)} />}
    </Modal>
  );
}
