// The actions the small dialogs run that belong to other modules: ejecting
// the output drive, installing an update and opening a website page. The
// output and update modules put theirs in place; until then each calls its
// command directly.
import type { WebsitePage } from '../app/forms';
import { services } from '../app/services';

export interface DialogActions {
  ejectOutputDrive(root: string, label: string): Promise<void>;
  installUpdate(url: string, onProgress: (fraction: number) => void): Promise<void>;
  openWebsitePage(page: WebsitePage): Promise<void>;
}

function defaults(): DialogActions {
  return {
    ejectOutputDrive: async (root) => void (await services.api.ejectDrive(root)),
    installUpdate: async (url, onProgress) => void (await services.api.installUpdate(url, onProgress)),
    openWebsitePage: async (page) => void (await services.api.openWebsite(page)),
  };
}

export const dialogActions: DialogActions = defaults();

export function resetDialogActions(): void {
  Object.assign(dialogActions, defaults());
}
