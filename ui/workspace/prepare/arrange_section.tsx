// The last section of the job sidebar: starts the automatic arrangement,
// shows its progress while it runs with a way to stop it and keep the best
// layout so far, and carries the arrange options in a popover of its split
// button. Every option is stored as soon as it changes and goes with the
// next arrange.
import { useState, type KeyboardEvent } from 'react';
import * as Popover from '@radix-ui/react-popover';
import { ChevronDown, LayoutGrid } from 'lucide-react';
import type { ArrangeOptions, Gather, Turns } from '../../app/forms';
import { Button, ProgressBar, iconStroke } from '../../controls/buttons';
import { SegmentedControl, Switch } from '../../controls/choice';
import { formatPercent } from '../../lib/units';
import { isMill } from '../../lib/preset_catalogue';
import { arrangeChoices, useArrangeStore } from '../../job/arrange_store';
import { useJobStore } from '../../job/job_store';
import { arrangeJob, stopArranging } from '../../job/job_actions';
import { cx } from '../../styles/classes';
import { SideSection } from './frames';

export const gatherLabels: Record<Gather, string> = {
  bottom_left: 'Bottom Left',
  bottom_right: 'Bottom Right',
  top_left: 'Top Left',
  top_right: 'Top Right',
  bottom: 'Along the Bottom',
  left: 'Along the Left',
};

const gatherHints: Record<Gather, string> = {
  bottom: 'Uses the least sheet length, so the leftover piece is one clean rectangle.',
  left: 'Uses the least sheet width.',
  bottom_left: 'Keeps the parts together in one corner, close to square.',
  bottom_right: 'Keeps the parts together in one corner, close to square.',
  top_left: 'Keeps the parts together in one corner, close to square.',
  top_right: 'Keeps the parts together in one corner, close to square.',
};

export const turnLabels: Record<Turns, string> = { as_drawn: 'As Drawn', '90': '90°', '45': '45°', '15': '15°', any: 'Any' };

const turnHints: Record<Turns, string> = {
  as_drawn: 'Every part keeps the angle it was drawn at.',
  '90': 'Parts may turn in 90° steps.',
  '45': 'Finer steps fit odd shapes tighter but need a longer search.',
  '15': 'Finer steps fit odd shapes tighter but need a longer search.',
  any: 'Any angle fits odd shapes tightest. Give it a longer search.',
};

const sheetLabels: Record<ArrangeOptions['sheets'], string> = { as_needed: 'As Many as Needed', one: 'One Sheet' };

/** "5 s" below a minute, "2 min" from a minute on. */
export function searchTimeLabel(seconds: number): string {
  return seconds < 60 ? `${seconds} s` : `${seconds / 60} min`;
}

/** Where the parts sit on the little sheet of each gather choice: x, y, width, height. */
const gatherRects: Record<Gather, [number, number, number, number]> = {
  bottom_left: [3, 17, 7, 8],
  bottom_right: [10, 17, 7, 8],
  top_left: [3, 3, 7, 8],
  top_right: [10, 3, 7, 8],
  bottom: [3, 21, 14, 4],
  left: [3, 3, 4, 22],
};

export function GatherIcon({ gather }: { gather: Gather }) {
  const [x, y, width, height] = gatherRects[gather];
  return (
    <svg className={cx('gather-icon')} width={20} height={28} viewBox="0 0 20 28" aria-hidden>
      <rect className={cx('gather-icon__sheet')} x={1} y={1} width={18} height={26} rx={2} />
      <rect className={cx('gather-icon__parts')} x={x} y={y} width={width} height={height} rx={1} />
    </svg>
  );
}

/** The six gather tiles as one radio group: arrow keys move the choice, Tab leaves the group. */
function GatherTiles({ value, onChange }: { value: Gather; onChange: (g: Gather) => void }) {
  const list = arrangeChoices.gather;
  const onKey = (event: KeyboardEvent<HTMLButtonElement>, at: number) => {
    const step = { ArrowRight: 1, ArrowDown: 2, ArrowLeft: -1, ArrowUp: -2 }[event.key];
    if (step === undefined) return;
    event.preventDefault();
    const next = (at + step + list.length) % list.length;
    onChange(list[next]);
    const group = event.currentTarget.parentElement;
    (group?.children[next] as HTMLElement | undefined)?.focus();
  };
  return (
    <div className={cx('gather-grid')} role="radiogroup" aria-label="Where parts gather">
      {list.map((g, at) => (
        <button
          key={g}
          type="button"
          role="radio"
          aria-checked={g === value}
          tabIndex={g === value ? 0 : -1}
          className={cx('gather-tile', g === value && 'gather-tile--on')}
          onClick={() => onChange(g)}
          onKeyDown={(e) => onKey(e, at)}
        >
          <GatherIcon gather={g} />
          <span>{gatherLabels[g]}</span>
        </button>
      ))}
    </div>
  );
}

function ArrangeSettings({ disabled, onArrange }: { disabled: boolean; onArrange: () => void }) {
  const options = useArrangeStore((s) => s.options);
  const setOptions = useArrangeStore((s) => s.setOptions);
  const mill = useJobStore((s) => (s.doc.preset ? isMill(s.doc.preset.process) : false));
  return (
    <>
      <h3 className={cx('arrange-menu__label')}>Gather Parts</h3>
      <GatherTiles value={options.gather} onChange={(gather) => setOptions({ gather })} />
      <p className={cx('arrange-menu__hint')}>{gatherHints[options.gather]}</p>

      <h3 className={cx('arrange-menu__label')}>Search Time</h3>
      <SegmentedControl
        ariaLabel="Search time"
        size="sm"
        value={String(options.seconds)}
        options={arrangeChoices.seconds.map((s) => ({ value: String(s), label: searchTimeLabel(s) }))}
        onChange={(v) => setOptions({ seconds: arrangeChoices.seconds.find((s) => String(s) === v) ?? options.seconds })}
      />
      <p className={cx('arrange-menu__hint')}>Longer searches can pack tighter. Arrange stops sooner once it can't.</p>

      <h3 className={cx('arrange-menu__label')}>Turn Parts</h3>
      <SegmentedControl
        ariaLabel="Turn parts"
        size="sm"
        value={options.turns}
        options={arrangeChoices.turns.map((t) => ({ value: t, label: turnLabels[t] }))}
        onChange={(v) => setOptions({ turns: v as Turns })}
      />
      <p className={cx('arrange-menu__hint')}>{turnHints[options.turns]}</p>

      <h3 className={cx('arrange-menu__label')}>Sheets</h3>
      <SegmentedControl
        ariaLabel="Sheets"
        size="sm"
        value={options.sheets}
        options={arrangeChoices.sheets.map((s) => ({ value: s, label: sheetLabels[s] }))}
        onChange={(v) => setOptions({ sheets: v as ArrangeOptions['sheets'] })}
      />
      <p className={cx('arrange-menu__hint')}>
        {options.sheets === 'one' ? "What doesn't fit goes back to the tray." : "What doesn't fit goes on the next sheet, the same size."}
      </p>

      <div>
        <Switch label="Fill Holes" checked={options.fill_holes} onChange={(fill_holes) => setOptions({ fill_holes })} />
        <p className={cx('arrange-menu__hint')}>Small parts nest in the holes of big ones, and are cut first.</p>
      </div>
      {/* A router cuts each part on its own; a stored choice stays as it is and still goes with the request. */}
      {!mill && (
        <div>
          <Switch label="Share Cuts" checked={options.share_cuts} onChange={(share_cuts) => setOptions({ share_cuts })} />
          <p className={cx('arrange-menu__hint')}>Copies of a rectangle go in blocks a kerf apart, two deep, and share their cuts.</p>
        </div>
      )}
      <p className={cx('arrange-menu__note')}>Spacing and edge margin come from the material.</p>
      <Button variant="primary" icon={LayoutGrid} className={cx('arrange-menu__go')} disabled={disabled} onClick={onArrange}>
        Arrange
      </Button>
    </>
  );
}

export function ArrangeButton({ disabled }: { disabled: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <div className={cx('split-btn')}>
        <Button className={cx('split-btn__main')} icon={LayoutGrid} disabled={disabled} onClick={() => void arrangeJob()}>
          Arrange
        </Button>
        <Popover.Trigger asChild>
          <button
            type="button"
            className={cx('btn', 'btn--secondary', 'split-btn__more')}
            aria-label="Arrange Settings"
            aria-pressed={open}
            disabled={disabled}
          >
            <ChevronDown size={16} strokeWidth={iconStroke} aria-hidden />
          </button>
        </Popover.Trigger>
      </div>
      <Popover.Portal>
        <Popover.Content
          className={cx('popover', 'arrange-menu')}
          aria-label="Arrange Settings"
          side="right"
          align="start"
          sideOffset={8}
          collisionPadding={12}
          style={{ width: 284, maxWidth: 284 }}
        >
          <ArrangeSettings
            disabled={disabled}
            onArrange={() => {
              setOpen(false);
              void arrangeJob();
            }}
          />
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

export function ArrangeSection() {
  const running = useArrangeStore((s) => s.running);
  const progress = useArrangeStore((s) => s.progress);
  const cancelling = useArrangeStore((s) => s.cancelling);
  const limit = useArrangeStore((s) => s.limit_s);
  const noCopies = useJobStore((s) => s.doc.instances.length === 0);
  const share = progress && limit > 0 ? Math.min(1, Math.max(0, progress.elapsed_s / limit)) : 0;
  return (
    <SideSection title="Arrange">
      {running ? (
        <div className={cx('arrange-progress')}>
          <ProgressBar value={share} label="Arrange progress" />
          <p className={cx('side-note')} role="status">
            {progress
              ? `Placed ${progress.placed} of ${progress.total}, ${formatPercent(progress.utilization)} used`
              : 'Starting…'}
          </p>
          <Button size="sm" disabled={cancelling} onClick={() => void stopArranging()}>
            {cancelling ? 'Stopping…' : 'Stop and Keep Best'}
          </Button>
        </div>
      ) : (
        <ArrangeButton disabled={noCopies} />
      )}
    </SideSection>
  );
}
