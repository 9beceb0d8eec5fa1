// The page's one service client. A build that names the service (origin and
// publishable key, the build settings TORVANE_SERVICE_ORIGIN and
// TORVANE_SERVICE_KEY) loads the client library in a chunk of its own once the
// page storage has loaded; the default build never loads it, and its client
// fails every account operation with "Accounts aren't available in this build.".
import { serviceOrigin } from '../app/service_origin';
import type { PageStore } from '../shell/page_storage';
import { unavailableClient, type ServiceClient } from './service_client';

declare const __TORVANE_SERVICE_KEY__: string | undefined;

/** A publishable key as the build gives it: letters, digits and . _ - only, else none. */
export function readServiceKey(text: string | undefined): string {
  const key = (text ?? '').trim();
  return /^[A-Za-z0-9._-]+$/.test(key) ? key : '';
}

const serviceKey = readServiceKey(typeof __TORVANE_SERVICE_KEY__ === 'string' ? __TORVANE_SERVICE_KEY__ : undefined);

let client: ServiceClient = unavailableClient();
let made = false;

/** Whether this build talks to a hosted service. */
export const serviceBuilt = (): boolean => serviceOrigin !== '' && serviceKey !== '';

/** The client; the unavailable one until startServiceClient has made the real one. */
export const serviceClient = (): ServiceClient => client;

/** Makes the one client (once); a chunk that fails to load leaves the unavailable client. */
export async function startServiceClient(storage: PageStore): Promise<ServiceClient> {
  if (made) return client;
  made = true;
  // The literal test lets the default build drop the library's chunk altogether.
  if (typeof __TORVANE_SERVICE_KEY__ === 'string' && __TORVANE_SERVICE_KEY__ !== '' && serviceBuilt()) {
    try {
      const { createSupabaseClient } = await import('./supabase_client');
      client = createSupabaseClient(serviceOrigin, serviceKey, storage);
    } catch {
      // Without its library the page goes on as a build without a service.
    }
  }
  return client;
}
