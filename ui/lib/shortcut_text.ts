// How shortcuts are named on screen: the command modifier is "⌘" on a Mac and
// "Ctrl+" elsewhere, Shift after it as "⇧".

/** True when the browser's platform text, or else its user-agent text, names a Mac, iPhone or iPad. */
export function isMac(nav: { platform?: string; userAgent?: string } = globalThis.navigator ?? {}): boolean {
  const text = nav.platform || nav.userAgent || '';
  return /Mac|iPhone|iPad/.test(text);
}

export function modifierLabel(mac = isMac()): string {
  return mac ? '⌘' : 'Ctrl+';
}

/** "Ctrl+N", "Ctrl+⇧S", "⌘N", "⌘⇧S". */
export function shortcutText(key: string, shift = false, mac = isMac()): string {
  return `${modifierLabel(mac)}${shift ? '⇧' : ''}${key}`;
}
