// The frame every dialog is drawn in. The frame decides how a dialog can be
// closed: never by a click outside it, and by Escape or the close button only
// while it is closable (a dialog waiting on its own command is not).
import { useRef, type ReactNode } from 'react';
import * as Dialog from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import { giveFocusBack, iconStroke } from './buttons.tsx';
import { joinClasses } from './text.ts';

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: string;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  size?: 'sm' | 'md' | 'lg' | 'xl';
  tone?: 'warn' | 'danger';
  closable?: boolean;
}

const prevent = (event: Event) => event.preventDefault();

export function Modal({ open, onClose, title, description, children, footer, size = 'md', tone, closable = true }: ModalProps) {
  // The opener is taken as the frame opens, before an autoFocus element in it
  // takes the focus, so closing (or removing the dialog) can give it back.
  const opener = useRef<HTMLElement | null>(null);
  const wasOpen = useRef(false);
  if (open && !wasOpen.current && typeof document !== 'undefined') opener.current = document.activeElement as HTMLElement | null;
  wasOpen.current = open;
  return (
    <Dialog.Root
      open={open}
      onOpenChange={(next) => {
        if (!next && closable) onClose();
      }}
    >
      <Dialog.Portal>
        <Dialog.Overlay className="modal-overlay" />
        <Dialog.Content
          className={joinClasses('modal', `modal--${size}`, tone && `modal--${tone}`)}
          onPointerDownOutside={prevent}
          onInteractOutside={prevent}
          onCloseAutoFocus={(event) => {
            const back = opener.current;
            if (back?.isConnected) {
              event.preventDefault();
              giveFocusBack(back);
            }
          }}
          onEscapeKeyDown={(event) => {
            if (!closable) event.preventDefault();
          }}
        >
          <div className="modal__head">
            <Dialog.Title className="modal__title">{title}</Dialog.Title>
            {closable && (
              <Dialog.Close className="modal__close" aria-label="Close">
                <X size={16} strokeWidth={iconStroke} aria-hidden />
              </Dialog.Close>
            )}
          </div>
          {description != null ? (
            <Dialog.Description className="modal__desc">{description}</Dialog.Description>
          ) : (
            <Dialog.Description className="sr-only">{title}</Dialog.Description>
          )}
          {children != null && <div className="modal__body">{children}</div>}
          {footer != null && <div className="modal__foot">{footer}</div>}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
