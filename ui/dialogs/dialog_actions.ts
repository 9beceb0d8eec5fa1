// The actions the small dialogs run that belong to other modules: ejecting
// the output drive, installing an update and opening a website page. The
// update module puts its install in place; until then it calls its command
// directly.
import type { WebsitePage } from '../app/forms';
import { services } from '../app/services';
import { ejectOutputDrive } from '../job/output_actions';

export interface DialogActions {
  /** Null when the drive was ejected (its toast shown), else the failure's message. */
  ejectOutputDrive(drive: { root: string; label: string }): Promise<string | null>;
  installUpdate(url: string, onProgress: (fraction: number) => void): Promise<void>;
  openWebsitePage(page: WebsitePage): Promise<void>;
}

function defaults(): DialogActions {
  return {
    ejectOutputDrive,
    installUpdate: async (url, onProgress) => void (await services.api.installUpdate(url, onProgress)),
    openWebsitePage: async (page) => void (await services.api.openWebsite(page)),
  };
}

export const dialogActions: DialogActions = defaults();

export function resetDialogActions(): void {
  Object.assign(dialogActions, defaults());
}
