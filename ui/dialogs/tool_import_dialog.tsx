// The tools of a SheetCAM tool table with the preset each becomes: the user
// fills in what the file lacks (each change reads the file again, the latest
// answer winning) and ticks the tools to import.
import { useEffect, useId, useRef, useState } from 'react';
import type { ToolLibrary } from '../app/forms';
import { machineUnits } from '../app/forms';
import { useAppStore } from '../app/app_store';
import { errorMessage } from '../app/bridge';
import { Button } from '../controls/buttons';
import { Field } from '../controls/field';
import { LengthInput, NumberInput } from '../controls/inputs';
import { Modal } from '../controls/modal';
import { cx } from '../styles/classes';
import type { Units } from '../lib/units';
import type { DialogComponentProps } from '../job/dialog_queue';
import { LeadEditor } from '../settings/lead_editor';
import {
  emptyFill,
  importable,
  importButtonText,
  importFill,
  isTicked,
  libraryNeeds,
  librarySummary,
  presetCells,
  rowProblemText,
  selectAll,
  tickedPresets,
  type FillDraft,
} from './tool_rows';

function FillSection({
  needs,
  fill,
  units,
  error,
  onChange,
}: {
  needs: ReturnType<typeof libraryNeeds>;
  fill: FillDraft;
  units: Units;
  error: string | null;
  onChange: (patch: Partial<FillDraft>) => void;
}) {
  const ids = { pierce: useId(), spacing: useId(), margin: useId() };
  const has = (n: (typeof needs)[number]) => needs.includes(n);
  return (
    <section aria-label="Not in the file" className={cx('tool-fill')}>
      <p className={cx('muted')}>The file doesn't have these. New presets take them, and one that replaces a preset keeps its own.</p>
      {has('LeadIn') && <LeadEditor label="Lead-In" lead={fill.lead} units={units} onChange={(lead) => lead && onChange({ lead })} />}
      {(has('PierceDelay') || has('PartSpacing') || has('EdgeMargin')) && (
        <div className={cx('form-row')}>
          {has('PierceDelay') && (
            <Field label="Pierce Delay" htmlFor={ids.pierce}>
              <NumberInput
                id={ids.pierce}
                ariaLabel="Pierce delay"
                value={fill.pierce_delay_s}
                min={0}
                decimals={2}
                unit="s"
                onChange={(v) => onChange({ pierce_delay_s: v })}
              />
            </Field>
          )}
          {has('PartSpacing') && (
            <Field label="Part Spacing" htmlFor={ids.spacing}>
              <LengthInput id={ids.spacing} mm={fill.part_spacing_mm} units={units} onChange={(mm) => onChange({ part_spacing_mm: mm })} />
            </Field>
          )}
          {has('EdgeMargin') && (
            <Field label="Edge Margin" htmlFor={ids.margin}>
              <LengthInput
                id={ids.margin}
                mm={fill.edge_margin_mm}
                units={units}
                allowZero
                onChange={(mm) => onChange({ edge_margin_mm: mm })}
              />
            </Field>
          )}
        </div>
      )}
      {error !== null && (
        <div className={cx('callout', 'callout--error')} role="alert">
          {error}
        </div>
      )}
    </section>
  );
}

function ToolTable({
  library,
  unticked,
  units,
  heights,
  onTick,
}: {
  library: ToolLibrary;
  unticked: ReadonlySet<number>;
  units: Units;
  heights: boolean;
  onTick: (index: number, ticked: boolean) => void;
}) {
  const span = heights ? 6 : 5;
  return (
    <table className={cx('tool-table')}>
      <thead>
        <tr>
          <th scope="col">
            <span className={cx('sr-only')}>Import</span>
          </th>
          <th scope="col">SheetCAM Tool</th>
          <th scope="col">Torvane Preset</th>
          <th scope="col">Kerf</th>
          <th scope="col">Feed</th>
          <th scope="col">Pierce</th>
          {heights && <th scope="col">Heights</th>}
          <th scope="col">Lead-In</th>
        </tr>
      </thead>
      <tbody>
        {library.rows.map((row, i) => {
          const name = row.tool_name || 'Unnamed tool';
          const cells = importable(row) ? presetCells(row, units) : null;
          return (
            <tr key={i} className={cx(!cells && 'tool-table__off')}>
              <td>
                <input
                  type="checkbox"
                  aria-label={`Import ${name}`}
                  checked={isTicked(row, i, unticked)}
                  disabled={!cells}
                  onChange={(e) => onTick(i, e.target.checked)}
                />
              </td>
              <td>
                {name}
                {row.tool_number !== null && <span className={cx('muted')}> #{row.tool_number}</span>}
              </td>
              {cells ? (
                <>
                  <td>
                    {row.preset!.name}
                    <div className={cx('tool-table__note')}>{cells.note}</div>
                  </td>
                  <td className={cx('num')}>{cells.kerf}</td>
                  <td className={cx('num')}>{cells.feed}</td>
                  <td className={cx('num')}>{cells.pierce}</td>
                  {heights && <td className={cx('num')}>{cells.heights}</td>}
                  <td className={cx('num')}>{cells.leadIn}</td>
                </>
              ) : (
                <td colSpan={span} className={cx(row.needs.length > 0 && 'muted')}>
                  {rowProblemText(row)}
                </td>
              )}
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

export function ToolImportDialog({ request, answer }: DialogComponentProps<'tool-import'>) {
  const { replan } = request.props;
  const machine = useAppStore((s) => s.machine);
  const units = machineUnits(machine);
  const [library, setLibrary] = useState(request.props.library);
  const [error, setError] = useState<string | null>(null);
  const [needs] = useState(() => libraryNeeds(request.props.library));
  const [fill, setFill] = useState(emptyFill);
  const [unticked, setUnticked] = useState<ReadonlySet<number>>(() => new Set());
  // The fill as last changed and the number of the latest re-read: two
  // changes may come before a render, and only the latest answer counts.
  const typed = useRef(fill);
  const latest = useRef(0);
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  const change = (patch: Partial<FillDraft>) => {
    const next = { ...typed.current, ...patch };
    typed.current = next;
    setFill(next);
    const n = ++latest.current;
    const current = () => open.current && n === latest.current;
    replan(importFill(next)).then(
      (answered) => {
        if (!current()) return;
        setLibrary(answered);
        setError(null);
      },
      (e: unknown) => {
        if (current()) setError(errorMessage(e));
      },
    );
  };

  const tick = (index: number, ticked: boolean) => {
    const next = new Set(unticked);
    if (ticked) next.delete(index);
    else next.add(index);
    setUnticked(next);
  };

  const chosen = tickedPresets(library, unticked);
  const toggle = selectAll(library, unticked);
  return (
    <Modal
      open
      size="xl"
      title="Import SheetCAM Tools"
      description={
        <>
          <b>{library.file_name}</b>
          {librarySummary(library)}
        </>
      }
      onClose={() => answer(null)}
      footer={
        <>
          <Button variant="ghost" disabled={toggle.disabled} onClick={() => setUnticked(toggle.next)}>
            {toggle.label}
          </Button>
          <span className={cx('spacer')} />
          <Button onClick={() => answer(null)}>Cancel</Button>
          <Button variant="primary" disabled={chosen.length === 0} onClick={() => answer(chosen)}>
            {importButtonText(chosen.length)}
          </Button>
        </>
      }
    >
      {needs.length > 0 && <FillSection needs={needs} fill={fill} units={units} error={error} onChange={change} />}
      <ToolTable
        library={library}
        unticked={unticked}
        units={units}
        heights={machine?.post.heights === 'Program'}
        onTick={tick}
      />
    </Modal>
  );
}
