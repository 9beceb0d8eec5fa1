// What the settings test pages mount: a page of their own over the machine
// in use (loaded from the stand-in, which answers or forwards "bootstrap"),
// with the dialog host and the toasts.
import { StrictMode, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { useAppStore } from '../../app/app_store.ts';
import { TooltipProvider } from '../../controls/buttons.tsx';
import { DialogHost } from '../../dialogs/dialog_host.tsx';
import { ToastsView } from '../../dialogs/toasts_view.tsx';

export function mountSettingsPage(page: ReactNode): void {
  void useAppStore.getState().load();
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <TooltipProvider>
        {page}
        <DialogHost />
        <ToastsView />
      </TooltipProvider>
    </StrictMode>,
  );
}
