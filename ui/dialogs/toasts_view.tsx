// The toasts of the toast store, oldest first, each dismissed by its timer,
// its close button or its action. Only the newest two are stacked: the older
// ones are counted in one line above them, so a run of messages never covers
// the panels, and they come back as the newer ones go.
import { useEffect } from 'react';
import { CircleAlert, CircleCheck, Info, TriangleAlert, X } from 'lucide-react';
import { iconStroke } from '../controls/buttons';
import { cx } from '../styles/classes';
import { clock } from '../job/clock';
import { toastDuration, useToastStore, type Toast } from '../job/toast_store';
import { countNoun } from '../lib/units';

/** How many toasts are stacked in full. */
export const stackedToasts = 2;

const icons = { info: Info, success: CircleCheck, warning: TriangleAlert, error: CircleAlert };
const looks = { info: null, success: 'toast--success', warning: 'toast--warning', error: 'toast--error' } as const;

/** A toast's lifetime, running from when it is first in the list, shown in full or counted. */
function ToastTimer({ toast }: { toast: Toast }) {
  const dismiss = useToastStore((s) => s.dismiss);
  useEffect(() => {
    const timer = clock.timer(() => dismiss(toast.id), toastDuration(toast));
    return () => clock.cancelTimer(timer);
  }, [toast, dismiss]);
  return null;
}

function ToastItem({ toast }: { toast: Toast }) {
  const dismiss = useToastStore((s) => s.dismiss);
  const Icon = icons[toast.kind];
  return (
    <div className={cx('toast', looks[toast.kind])} role={toast.kind === 'error' ? 'alert' : 'status'}>
      <Icon size={16} strokeWidth={iconStroke} className={cx('toast__icon')} aria-hidden />
      <div className={cx('toast__text')}>
        <div className={cx('toast__title')}>{toast.title}</div>
        {toast.detail && <div className={cx('toast__detail')}>{toast.detail}</div>}
      </div>
      {toast.action && (
        <button
          type="button"
          className={cx('toast__action')}
          onClick={() => {
            dismiss(toast.id);
            toast.action!.run();
          }}
        >
          {toast.action.label}
        </button>
      )}
      <button type="button" className={cx('icon-btn')} aria-label="Dismiss" onClick={() => dismiss(toast.id)}>
        <X size={14} strokeWidth={iconStroke} aria-hidden />
      </button>
    </div>
  );
}

export function ToastsView() {
  const toasts = useToastStore((s) => s.toasts);
  const counted = Math.max(0, toasts.length - stackedToasts);
  return (
    <div className={cx('toasts')} aria-live="polite">
      {toasts.map((t) => (
        <ToastTimer key={t.id} toast={t} />
      ))}
      {counted > 0 && <div className={cx('toasts__more')}>{countNoun(counted, 'more message')}</div>}
      {toasts.slice(counted).map((t) => (
        <ToastItem key={t.id} toast={t} />
      ))}
    </div>
  );
}
