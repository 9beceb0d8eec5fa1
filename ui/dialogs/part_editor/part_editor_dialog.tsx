// The part editor: picks holes, mark lines, open lines and features on a
// drawing of the part or in a list, deletes them or gives them another role
// (and on a router a depth), and on a plasma or waterjet table with a bevel
// head sets the bevel of each side. Save sends one edit with `edit_part` and
// answers the edited part; a refused edit keeps the draft for another try.
import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { Drill, PenLine, PenTool, Scissors, SquareDashed, Trash2, type LucideIcon } from 'lucide-react';
import type { Bevel, PartInfo } from '../../app/forms';
import { machineProcess } from '../../app/forms';
import { useAppStore } from '../../app/app_store';
import { errorMessage } from '../../app/bridge';
import { services } from '../../app/services';
import { Button } from '../../controls/buttons';
import { SegmentedControl, Select } from '../../controls/choice';
import { Field } from '../../controls/field';
import { LengthInput, NumberInput, OptionalLengthInput } from '../../controls/inputs';
import { Modal } from '../../controls/modal';
import type { DialogComponentProps } from '../../job/dialog_queue';
import { formatSize, type Units } from '../../lib/units';
import { cx } from '../../styles/classes';
import {
  applyDepth,
  applyRole,
  currentDepth,
  currentRole,
  deletePicked,
  editItems,
  emptyDraft,
  isMilling,
  itemTag,
  pickKey,
  restore,
  roleButtons,
  roleEnabled,
  type Draft,
  type EditItem,
  type Role,
} from './items';
import {
  bevelContours,
  bevelList,
  bevelPicture,
  bevelShapes,
  bevelText,
  draftBevel,
  fieldLabels,
  fieldsOf,
  setBevelField,
  shapeInfo,
  shapeOf,
  sideKey,
  switchShape,
  type BevelContour,
  type BevelDrafts,
  type BevelField,
  type BevelShape,
} from './bevels';
import { buildPartEdit, hasChanges, withBevels } from './part_edit';
import { PartMap, toggles } from './part_map';

type View = 'features' | 'bevels';

const buttonLabels: Record<Role, string> = { cut: 'Cut', mark: 'Mark', none: 'Not Cut', Pocket: 'Pocket', Drill: 'Drill', Engrave: 'Engrave' };
const buttonIcons: Partial<Record<Role, LucideIcon>> = { cut: Scissors, Pocket: SquareDashed, Drill: Drill, Engrave: PenTool, mark: PenLine };

const inField = (target: EventTarget | null) => target instanceof HTMLElement && (target.closest('input, textarea') !== null || target.isContentEditable);

function markWarning(process: string): string {
  return process === 'Laser'
    ? "This laser has no engraving codes, so mark lines won't be drawn. Add them in Settings > Machine > Post."
    : "This machine has no marker codes, so marks won't be drawn. Add them in Settings > Machine > Post.";
}

export function PartEditorDialog({ request, answer }: DialogComponentProps<'part-editor'>) {
  const { part, units } = request.props;
  const machine = useAppStore((s) => s.machine);
  const process = machineProcess(machine);
  const bevelOffered = machine?.post.bevel !== undefined && (process === 'Plasma' || process === 'Waterjet');
  const items = useMemo(() => editItems(part, units), [part, units]);
  const contours = useMemo(() => bevelContours(part), [part]);

  const [view, setView] = useState<View>('features');
  const [draft, setDraft] = useState<Draft>(emptyDraft);
  const [picked, setPicked] = useState<ReadonlySet<string>>(new Set());
  const [bevels, setBevels] = useState<BevelDrafts>(new Map());
  const [pickedSides, setPickedSides] = useState<ReadonlySet<string>>(new Set());
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  const edit = useMemo(() => buildPartEdit(items, draft), [items, draft]);
  const bevelEdit = useMemo(() => bevelList(part, bevels), [part, bevels]);
  const canSave = hasChanges(edit) || bevelEdit !== null;
  const features = view === 'features';

  const deleteNow = () => {
    if (picked.size === 0) return;
    setDraft((d) => deletePicked(d, picked));
    setPicked(new Set());
  };
  // Delete and Backspace delete the picked items unless the focus is in a field.
  const body = useRef<HTMLDivElement>(null);
  const deleteKey = useRef(deleteNow);
  deleteKey.current = deleteNow;
  useEffect(() => {
    if (!features) return;
    const down = (event: KeyboardEvent) => {
      if ((event.key !== 'Delete' && event.key !== 'Backspace') || inField(event.target) || saving) return;
      const dialog = body.current?.closest('[role="dialog"]');
      if (!dialog || !(event.target instanceof Node) || !dialog.contains(event.target)) return;
      event.preventDefault();
      event.stopPropagation();
      deleteKey.current();
    };
    document.addEventListener('keydown', down);
    return () => document.removeEventListener('keydown', down);
  }, [features, saving]);

  const pickOnMap = (key: string | null, toggle: boolean) => {
    const set = features ? setPicked : setPickedSides;
    set((now) => (key === null ? new Set() : pickKey(now, key, toggle)));
  };

  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      const changed = await services.api.editPart(part.id, withBevels(edit, bevelEdit));
      if (open.current) answer(changed);
    } catch (e) {
      if (!open.current) return;
      setError(errorMessage(e));
      setSaving(false);
    }
  };

  const live = items.filter((i) => !draft.gone.has(i.key));
  const marked = live.some((i) => currentRole(i, draft) === 'mark');
  const warn = process !== 'Mill' && (machine?.post.marker_on ?? '') === '' && marked;

  const footer = (
    <>
      {features && (
        <>
          <Button variant="danger" icon={Trash2} disabled={saving || picked.size === 0} onClick={deleteNow}>
            Delete
          </Button>
          {roleButtons(process, items, picked).map((role) => (
            <Button
              key={role}
              icon={buttonIcons[role]}
              disabled={saving || !roleEnabled(items, draft, picked, role)}
              onClick={() => setDraft((d) => applyRole(items, d, picked, role))}
            >
              {buttonLabels[role]}
            </Button>
          ))}
        </>
      )}
      <span className={cx('spacer')} />
      <Button disabled={saving} onClick={() => answer(null)}>
        Cancel
      </Button>
      <Button variant="primary" busy={saving} disabled={!canSave} onClick={() => void save()}>
        Save
      </Button>
    </>
  );

  return (
    <Modal
      open
      size="xl"
      title={`Edit ${part.name}`}
      description={formatSize(part.w_mm, part.h_mm, units)}
      closable={!saving}
      onClose={() => answer(null)}
      footer={footer}
    >
      <div className={cx('part-editor')} ref={body}>
        <PartMap
          part={part}
          view={view}
          items={items}
          draft={draft}
          picked={picked}
          bevels={bevels}
          pickedSides={pickedSides}
          onPick={pickOnMap}
        />
        <div className={cx('piece-view__side', 'part-editor__side')}>
          {bevelOffered && (
            <SegmentedControl
              size="sm"
              ariaLabel="What to edit"
              value={view}
              onChange={(v) => setView(v as View)}
              options={[
                { value: 'features', label: 'Features' },
                { value: 'bevels', label: 'Bevels' },
              ]}
            />
          )}
          {features ? (
            <FeatureList
              items={items}
              draft={draft}
              picked={picked}
              units={units}
              onPick={(key, toggle) => setPicked((now) => pickKey(now, key, toggle))}
              onDepth={(key, depth) => setDraft((d) => applyDepth(items, d, picked, key, depth))}
              onRestore={(key) => setDraft((d) => restore(d, key))}
            />
          ) : (
            <BevelPanel part={part} contours={contours} bevels={bevels} picked={pickedSides} units={units} onPick={setPickedSides} onBevels={setBevels} />
          )}
          {warn && <div className={cx('callout', 'callout--warn')}>{markWarning(process)}</div>}
          {error !== null && (
            <div className={cx('callout', 'callout--error')} role="alert">
              {error}
            </div>
          )}
        </div>
      </div>
    </Modal>
  );
}

interface FeatureListProps {
  items: readonly EditItem[];
  draft: Draft;
  picked: ReadonlySet<string>;
  units: Units;
  onPick: (key: string, toggle: boolean) => void;
  onDepth: (key: string, depth: number | null) => void;
  onRestore: (key: string) => void;
}

function FeatureList({ items, draft, picked, units, onPick, onDepth, onRestore }: FeatureListProps) {
  if (items.length === 0) return <p className={cx('muted')}>This part has only its outline, so there is nothing to change.</p>;
  const gone = items.filter((i) => draft.gone.has(i.key));
  return (
    <>
      <ul className={cx('feature-list')} aria-label="Holes, lines and features">
        {items
          .filter((i) => !draft.gone.has(i.key))
          .map((item) => {
            const role = currentRole(item, draft);
            const tag = itemTag(item, draft);
            const isPicked = picked.has(item.key);
            const button = (
              <button
                type="button"
                className={cx('feature-list__item', role === 'none' && 'feature-list__item--bad', isPicked && 'feature-list__item--picked')}
                aria-pressed={isPicked}
                onClick={(e) => onPick(item.key, toggles(e, true))}
              >
                <span>{item.name}</span>{' '}
                <span className={cx(tag.layer ? 'feature-list__layer' : 'feature-list__role')}>{tag.text}</span>
              </button>
            );
            if (!isMilling(role)) return <li key={item.key}>{button}</li>;
            return (
              <li key={item.key} className={cx('feature-list__row')}>
                {button}
                <OptionalLengthInput
                  mm={currentDepth(item, draft)}
                  units={units}
                  placeholder={role === 'Drill' ? 'Through' : 'Depth'}
                  ariaLabel={`${item.name} depth`}
                  onChange={(mm) => onDepth(item.key, mm)}
                />
              </li>
            );
          })}
      </ul>
      {gone.length > 0 && (
        <>
          <h3 className={cx('form-subhead')}>Deleted</h3>
          <ul className={cx('feature-list')} aria-label="Deleted">
            {gone.map((item) => (
              <li key={item.key} className={cx('feature-list__gone')}>
                <span>{item.name}</span>
                <Button size="sm" variant="ghost" aria-label={`Restore ${item.name}`} onClick={() => onRestore(item.key)}>
                  Restore
                </Button>
              </li>
            ))}
          </ul>
        </>
      )}
    </>
  );
}

function BevelPicture({ shape }: { shape: BevelShape }) {
  return (
    <svg width={24} height={16} viewBox="0 0 24 16" aria-hidden>
      <polygon className={cx('bevel-icon')} points={bevelPicture(shape)} />
    </svg>
  );
}

// Each shape in the select with the picture of its edge.
const shapeOptions = bevelShapes.map((s) => ({
  value: s.shape,
  label: (
    <>
      <BevelPicture shape={s.shape} />
      {s.label}
    </>
  ),
}));

interface BevelPanelProps {
  part: PartInfo;
  contours: readonly BevelContour[];
  bevels: BevelDrafts;
  picked: ReadonlySet<string>;
  units: Units;
  onPick: (picked: ReadonlySet<string>) => void;
  onBevels: (bevels: BevelDrafts) => void;
}

function BevelPanel({ part, contours, bevels, picked, units, onPick, onBevels }: BevelPanelProps) {
  const first = part.sides.find((s) => picked.has(sideKey(s)));
  const firstBevel = first ? draftBevel(part, bevels, first) : null;
  const setAll = (bevel: Bevel | null) => {
    const next = new Map(bevels);
    for (const key of picked) next.set(key, bevel);
    onBevels(next);
  };
  const pickContour = (contour: BevelContour, toggle: boolean) => {
    const keys = contour.sides.map(sideKey);
    if (!toggle) return onPick(new Set(keys));
    const next = new Set(picked);
    const all = keys.every((k) => next.has(k));
    for (const k of keys) {
      if (all) next.delete(k);
      else next.add(k);
    }
    onPick(next);
  };
  return (
    <>
      <div className={cx('feature-list')}>
        {contours.map((contour) => {
          const all = contour.sides.every((s) => picked.has(sideKey(s)));
          const single = contour.sides.length === 1;
          return (
            <div key={contour.contour} className={cx('bevel-loop')}>
              <button
                type="button"
                className={cx('feature-list__item', all && 'feature-list__item--picked')}
                aria-pressed={all}
                onClick={(e) => pickContour(contour, toggles(e, true))}
              >
                <span>{contour.name}</span>{' '}
                {single && <span className={cx('feature-list__role', 'bevel-loop__tag')}>{bevelText(draftBevel(part, bevels, contour.sides[0]), units)}</span>}
              </button>
              {!single && (
                <ul className={cx('bevel-loop__sides')}>
                  {contour.sides.map((side, k) => {
                    const key = sideKey(side);
                    const isPicked = picked.has(key);
                    return (
                      <li key={key}>
                        <button
                          type="button"
                          className={cx('feature-list__item', isPicked && 'feature-list__item--picked')}
                          aria-pressed={isPicked}
                          onClick={(e) => onPick(pickKey(picked, key, toggles(e, true)))}
                        >
                          <span>Side {k + 1}</span>{' '}
                          <span className={cx('feature-list__role')}>{bevelText(draftBevel(part, bevels, side), units)}</span>
                        </button>
                      </li>
                    );
                  })}
                </ul>
              )}
            </div>
          );
        })}
      </div>
      {first && (
        <BevelFields
          bevel={firstBevel}
          units={units}
          onShape={(shape) => setAll(switchShape(firstBevel, shape))}
          onField={(field, value) => firstBevel && setAll(setBevelField(firstBevel, field, value))}
        />
      )}
    </>
  );
}

interface BevelFieldsProps {
  bevel: Bevel | null;
  units: Units;
  onShape: (shape: BevelShape) => void;
  onField: (field: BevelField, value: number | null) => void;
}

function BevelFields({ bevel, units, onShape, onField }: BevelFieldsProps) {
  const id = useId();
  const shape = shapeOf(bevel);
  const values = fieldsOf(bevel);
  const input = (field: BevelField) => {
    const fieldId = `${id}-${field}`;
    const value = values[field] ?? null;
    if (field === 'land_mm') return <LengthInput id={fieldId} mm={value} units={units} onChange={(mm) => onField(field, mm)} />;
    if (field === 'top_depth_mm')
      return <OptionalLengthInput id={fieldId} mm={value} units={units} placeholder="Half" onChange={(mm) => onField(field, mm)} />;
    return <NumberInput id={fieldId} value={value} min={1} max={60} unit="°" decimals={1} onChange={(v) => onField(field, v)} />;
  };
  return (
    <div className={cx('bevel-fields')}>
      <Field label="Bevel" htmlFor={`${id}-shape`}>
        <Select id={`${id}-shape`} value={shape} options={shapeOptions} onChange={(v) => onShape(v as BevelShape)} />
      </Field>
      {shapeInfo(shape).fields.length > 0 && (
        <div className={cx('form-row')}>
          {shapeInfo(shape).fields.map((field) => (
            <Field key={field} label={fieldLabels[field]} htmlFor={`${id}-${field}`}>
              {input(field)}
            </Field>
          ))}
        </div>
      )}
    </div>
  );
}
