// Short messages in a corner: at most four shown, the oldest pushed out by a
// fifth. How long each stays is decided here and kept by the toasts view.
import { create } from 'zustand';

export type ToastKind = 'info' | 'success' | 'warning' | 'error';

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  kind: ToastKind;
  title: string;
  detail: string | null;
  action: ToastAction | null;
}

export type NewToast = Omit<Toast, 'id' | 'detail' | 'action'> & { detail?: string | null; action?: ToastAction | null };

export const maxToasts = 4;

const shownFor: Record<ToastKind, number> = { info: 4000, success: 4000, warning: 7000, error: 10000 };
/** A toast with an action stays at least this long. */
export const actionToastMs = 12000;

/** How long a toast stays, milliseconds. */
export function toastDuration(t: Pick<Toast, 'kind' | 'action'>): number {
  return t.action ? Math.max(actionToastMs, shownFor[t.kind]) : shownFor[t.kind];
}

export interface ToastStore {
  toasts: Toast[];
  show(toast: NewToast): number;
  dismiss(id: number): void;
}

let lastId = 0;

export const createToastStore = () =>
  create<ToastStore>()((set, get) => ({
    toasts: [],
    show(toast) {
      const id = ++lastId;
      set({ toasts: [...get().toasts, { detail: null, action: null, ...toast, id }].slice(-maxToasts) });
      return id;
    },
    dismiss: (id) => set({ toasts: get().toasts.filter((t) => t.id !== id) }),
  }));

export const useToastStore = createToastStore();

const shortcut = (kind: ToastKind) => (title: string, detail?: string | null) =>
  useToastStore.getState().show({ kind, title, detail: detail ?? null });

/** The page-wide shortcuts: a toast of that kind with a title and an optional detail. */
export const toast = {
  info: shortcut('info'),
  success: shortcut('success'),
  warning: shortcut('warning'),
  error: shortcut('error'),
};
