// The dialog host and the toasts as the root mounts them, and the state each
// dialog test starts from.
import { StrictMode } from 'react';
import { render } from '@testing-library/react';
import { initialAppState, useAppStore } from '../../app/app_store';
import { bootstrap, freshServices } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { TooltipProvider } from '../../controls/buttons';
import { useDialogQueue } from '../../job/dialog_queue';
import { useToastStore } from '../../job/toast_store';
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

/** A scripted bridge, the fixture machine in use, and no dialog or toast. */
export function freshDialogState(): FakeApi {
  const fake = freshServices();
  useAppStore.setState({ ...initialAppState(), machine: bootstrap().machine });
  useDialogQueue.setState({ queue: [] });
  useToastStore.setState({ toasts: [] });
  return fake;
}
