// The first step: what the machine cuts, one card per process.
import { Check, Droplets, Flame, Zap, Drill, type LucideIcon } from 'lucide-react';
import type { Process } from '../../app/forms';
import { Badge, Button } from '../../controls/buttons';
import { processInfo, processOrder } from '../../lib/preset_catalogue';
import { cx, type ClassName } from '../../styles/classes';
import { StepForm } from './step_form';

const icons: Record<Process, LucideIcon> = { Plasma: Flame, Waterjet: Droplets, Laser: Zap, Mill: Drill };

export interface ProcessStepProps {
  process: Process | null;
  onChoose: (process: Process) => void;
  onContinue: () => void;
}

export function ProcessStep({ process, onChoose, onContinue }: ProcessStepProps) {
  return (
    <StepForm
      title="What Does This Machine Cut?"
      intro="Torvane shows only what your machine needs. Each machine cuts one way; add another machine later for a different one."
      onSubmit={() => process && onContinue()}
      actions={
        <Button variant="primary" disabled={process === null} onClick={onContinue}>
          Continue
        </Button>
      }
    >
      <div className={cx('process-grid')} role="radiogroup" aria-label="What the machine cuts">
        {processOrder.map((p) => {
          const words = processInfo[p];
          const Icon = icons[p];
          const on = p === process;
          return (
            <button
              key={p}
              type="button"
              role="radio"
              aria-checked={on}
              className={cx('process-card', `process-card--${p.toLowerCase()}` as ClassName, on && 'process-card--on')}
              onClick={() => onChoose(p)}
              onDoubleClick={() => {
                onChoose(p);
                onContinue();
              }}
            >
              <span className={cx('process-card__icon')} aria-hidden>
                <Icon size={22} />
              </span>
              <span className={cx('process-card__name')}>
                {words.title}
                {words.beta && (
                  <>
                    {' '}
                    <Badge tone="warn">Beta</Badge>
                  </>
                )}
              </span>
              <span className={cx('process-card__blurb')}>{words.blurb}</span>
              {on && <Check className={cx('process-card__check')} aria-hidden />}
            </button>
          );
        })}
      </div>
    </StepForm>
  );
}
