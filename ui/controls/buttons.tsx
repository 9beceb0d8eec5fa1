// Buttons, tool buttons with tips, key caps, progress bars and badges.
import type { ComponentPropsWithRef, ReactElement, ReactNode } from 'react';
import * as RadixTooltip from '@radix-ui/react-tooltip';
import type { LucideIcon } from 'lucide-react';
import { joinClasses } from './text.ts';

export const iconStroke = 1.75;

/** Set once at the page's root: a tip opens after 450 ms, the next one at once within 150 ms. */
export function TooltipProvider({ children }: { children: ReactNode }) {
  return (
    <RadixTooltip.Provider delayDuration={450} skipDelayDuration={150}>
      {children}
    </RadixTooltip.Provider>
  );
}

export interface ButtonProps extends ComponentPropsWithRef<'button'> {
  variant?: 'primary' | 'secondary' | 'ghost' | 'danger';
  size?: 'sm' | 'md' | 'lg';
  icon?: LucideIcon;
  busy?: boolean;
}

export function Button({ variant = 'secondary', size = 'md', icon: Icon, busy = false, disabled, className, children, ...rest }: ButtonProps) {
  return (
    <button
      {...rest}
      type="button"
      className={joinClasses('btn', `btn--${variant}`, `btn--${size}`, busy && 'btn--busy', className)}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
    >
      {busy ? (
        <span className="spinner" aria-hidden />
      ) : (
        Icon && <Icon size={size === 'sm' ? 14 : 16} strokeWidth={iconStroke} aria-hidden />
      )}
      {children}
    </button>
  );
}

export function KeyCap({ children, className }: { children: ReactNode; className?: string }) {
  return <kbd className={joinClasses('kbd', className)}>{children}</kbd>;
}

export interface TooltipProps {
  label: ReactNode;
  shortcut?: string;
  side?: 'top' | 'right' | 'bottom' | 'left';
  children: ReactElement;
}

// Set while a closing dialog gives the focus back to the control that opened it.
let focusGivenBack = false;

/**
 * Focuses the element without opening its tip: a tip opens when the focus
 * comes to its control, and a dialog that gives the focus back as it closes
 * would leave the opener's tip shown over the page.
 */
export function giveFocusBack(element: HTMLElement): void {
  focusGivenBack = true;
  try {
    element.focus();
  } finally {
    focusGivenBack = false;
  }
}

export function Tooltip({ label, shortcut, side = 'bottom', children }: TooltipProps) {
  return (
    <RadixTooltip.Root>
      <RadixTooltip.Trigger
        asChild
        onFocus={(e) => {
          if (focusGivenBack) e.preventDefault();
        }}
      >
        {children}
      </RadixTooltip.Trigger>
      <RadixTooltip.Portal>
        <RadixTooltip.Content className="tip" side={side} sideOffset={6}>
          {label}
          {shortcut && <KeyCap className="kbd--tip">{shortcut}</KeyCap>}
        </RadixTooltip.Content>
      </RadixTooltip.Portal>
    </RadixTooltip.Root>
  );
}

export interface IconButtonProps extends ComponentPropsWithRef<'button'> {
  icon: LucideIcon;
  label: string;
  shortcut?: string;
  tipSide?: TooltipProps['side'];
  active?: boolean;
  iconSize?: number;
}

export function IconButton({ icon: Icon, label, shortcut, tipSide, active = false, iconSize = 16, className, ...rest }: IconButtonProps) {
  return (
    <Tooltip label={label} shortcut={shortcut} side={tipSide}>
      <button
        {...rest}
        type="button"
        aria-label={label}
        className={joinClasses('icon-btn', active && 'icon-btn--active', className)}
      >
        <Icon size={iconSize} strokeWidth={iconStroke} aria-hidden />
      </button>
    </Tooltip>
  );
}

export function ProgressBar({ value, label }: { value: number; label?: string }) {
  const fraction = Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0));
  return (
    <div
      className="progress"
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(value * 100)}
    >
      <div className="progress__bar" style={{ width: `${fraction * 100}%` }} />
    </div>
  );
}

export type Tone = 'ok' | 'warn' | 'danger' | 'neutral' | 'accent';

export function Badge({ tone = 'neutral', children }: { tone?: Tone; children: ReactNode }) {
  return <span className={joinClasses('badge', `badge--${tone}`)}>{children}</span>;
}
