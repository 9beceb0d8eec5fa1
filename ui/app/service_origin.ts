// The hosted service's base address (https://<project host>), fixed when the
// page is built: the build setting TORVANE_SERVICE_ORIGIN, the same value the
// shell lets through the page's connect-src. Empty when the build names no
// service: then the page asks nothing of it.
declare const __TORVANE_SERVICE_ORIGIN__: string | undefined;

/** The origin as the shell's policy reads it: an https:// address without trailing slashes, else none. */
export function readServiceOrigin(text: string | undefined): string {
  const origin = (text ?? '').trim().replace(/\/+$/, '');
  return /^https:\/\/[^\s/]+$/.test(origin) ? origin : '';
}

export const serviceOrigin: string = readServiceOrigin(
  typeof __TORVANE_SERVICE_ORIGIN__ === 'string' ? __TORVANE_SERVICE_ORIGIN__ : undefined,
);
