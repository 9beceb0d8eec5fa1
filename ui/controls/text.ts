// Small text helpers that the controls and the dialogs share.

/** The lines of a text: split at CR LF or LF, each trimmed, empty ones dropped. */
export function splitLines(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

/** The class names that are set, joined with single spaces. */
export function joinClasses(...names: (string | false | null | undefined)[]): string {
  return names.filter((n): n is string => typeof n === 'string' && n !== '').join(' ');
}
