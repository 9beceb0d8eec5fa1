// Stand-in for the admin actions' lock until they land: the native lock, and
// admin mode off in the page (which stays on while no PIN is set).
import { services } from '../app/services';
import { useAppStore } from '../app/app_store';

export async function lockAdmin(): Promise<void> {
  await services.api.lock().catch(() => null);
  useAppStore.getState().setAdmin(false);
  if (useAppStore.getState().screen === 'settings') useAppStore.getState().closeSettings();
}
