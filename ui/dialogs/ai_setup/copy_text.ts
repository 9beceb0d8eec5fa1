// Copying the prompt and the fix requests: the system clipboard, else the
// page's copy command on a hidden text area inside the dialog (outside it
// the dialog's focus trap would take the focus back before the copy).
import { toast } from '../../job/toast_store';

function copyThroughPage(text: string, host: HTMLElement): boolean {
  const area = document.createElement('textarea');
  area.className = 'ai-copy';
  area.value = text;
  area.setAttribute('readonly', '');
  area.setAttribute('aria-hidden', 'true');
  area.tabIndex = -1;
  host.appendChild(area);
  try {
    area.focus();
    area.select();
    return document.execCommand('copy');
  } catch {
    return false;
  } finally {
    area.remove();
  }
}

/** Copies `text`; toasts `title` when it worked, else how to copy by hand. Answers whether it worked. */
export async function copyText(text: string, title: string, host: HTMLElement | null): Promise<boolean> {
  let copied: boolean;
  try {
    if (!navigator.clipboard) throw new Error('no clipboard');
    await navigator.clipboard.writeText(text);
    copied = true;
  } catch {
    copied = copyThroughPage(text, host ?? document.body);
  }
  if (copied) toast.success(title);
  else toast.error("Couldn't Copy", 'Select the text and copy it with Ctrl+C, or Cmd+C on a Mac.');
  return copied;
}
