// The dialog host and the toasts as the root mounts them, for the dialog tests.
import { StrictMode } from 'react';
import { render } from '@testing-library/react';
import { TooltipProvider } from '../../controls/buttons';
import { DialogHost } from '../dialog_host';
import { ToastsView } from '../toasts_view';

export function host() {
  render(
    <StrictMode>
      <TooltipProvider>
        <DialogHost />
        <ToastsView />
      </TooltipProvider>
    </StrictMode>,
  );
}
