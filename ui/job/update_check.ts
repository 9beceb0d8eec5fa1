// The update check (once per start: is a newer version published under the
// hosted service's address?), the install it leads to, and two small service
// actions: a page of the maker's web site and the diagnostics on the clipboard.
import type { WebsitePage } from '../app/forms';
import { errorMessage } from '../app/bridge';
import { services } from '../app/services';
import { useAppStore } from '../app/app_store';
import { serviceOrigin } from '../app/service_origin';
import { isNewerVersion, manifestUrl, manifestVersion } from '../shell/version';
import { clock } from './clock';
import { dialogs } from './dialog_queue';
import { toast } from './toast_store';
import { askToSaveChanges } from './save_job';

export const manifestTimeoutMs = 8_000;

/** The published version, or null for any failure, a time-out or a manifest without a readable version. */
async function publishedVersion(url: string): Promise<string | null> {
  const abort = new AbortController();
  const timer = clock.timer(() => abort.abort(), manifestTimeoutMs);
  try {
    const response = await fetch(url, { method: 'GET', cache: 'no-store', signal: abort.signal });
    if (!response.ok) return null;
    return manifestVersion(JSON.parse(await response.text()));
  } catch {
    return null;
  } finally {
    clock.cancelTimer(timer);
  }
}

/**
 * Asks whether to update when the service publishes a newer version; never
 * reports its own failures. The program on this system replaces its file in
 * place and keeps running, so the question says the user restarts it.
 */
export async function checkForUpdate(base: string = serviceOrigin): Promise<void> {
  const url = manifestUrl(base);
  const version = useAppStore.getState().version;
  if (url === null || version === '') return;
  const published = await publishedVersion(url);
  if (published === null || !isNewerVersion(published, version)) return;
  const update = await dialogs.confirm({
    title: 'Update Available',
    message: `Torvane ${published} is out; this computer has ${version}. Torvane closes to install it and opens again. Your jobs and settings stay.`,
    confirm: 'Update',
    cancel: 'Not Now',
  });
  if (!update || !(await askToSaveChanges())) return;
  await dialogs.update(published, url);
}

/** Runs the install with its progress; null when it worked, else the failure's message. */
export async function installUpdateFromDialog(url: string, onProgress: (fraction: number) => void): Promise<string | null> {
  try {
    await services.api.installUpdate(url, onProgress);
    return null;
  } catch (e) {
    return errorMessage(e);
  }
}

export async function openWebsitePage(page: WebsitePage): Promise<void> {
  try {
    await services.api.openWebsite(page);
  } catch (e) {
    toast.error("Couldn't Open the Browser", errorMessage(e));
  }
}

/** The clipboard's own call, else the copy command on a hidden text area. */
async function putOnClipboard(text: string): Promise<void> {
  try {
    if (!navigator.clipboard) throw new Error('no clipboard');
    await navigator.clipboard.writeText(text);
  } catch {
    const area = document.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    area.style.position = 'fixed';
    area.style.opacity = '0';
    document.body.appendChild(area);
    area.focus();
    area.select();
    try {
      document.execCommand('copy');
    } finally {
      area.remove();
    }
  }
}

export async function copyDiagnostics(): Promise<void> {
  let text: string;
  try {
    text = await services.api.diagnostics();
  } catch (e) {
    toast.error("Couldn't Copy Diagnostics", errorMessage(e));
    return;
  }
  await putOnClipboard(text);
  toast.success('Diagnostics Copied', 'Paste them into your message to support.');
}
