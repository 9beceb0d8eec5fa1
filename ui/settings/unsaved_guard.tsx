// Keeps a settings page with unsaved edits from being left by accident: while
// mounted it is the settings screen's leave guard, which asks whether to save
// the changes first.
import { useEffect, useRef } from 'react';
import { useAppStore, type SettingsLeave } from '../app/app_store';
import { dialogs } from '../job/dialog_queue';

export interface UnsavedChangesGuardProps {
  /** Whether the page has unsaved changes. */
  changed: boolean;
  /** The name of what is edited, as the question shows it. */
  name: string;
  /** Saves; answers whether it succeeded (a failed save shows its own error). */
  save: () => Promise<boolean>;
}

export function UnsavedChangesGuard({ changed, name, save }: UnsavedChangesGuardProps) {
  // The guard is installed once and reads what it was last given.
  const latest = useRef({ changed, name, save });
  useEffect(() => {
    latest.current = { changed, name, save };
  }, [changed, name, save]);
  useEffect(() => {
    const guard: SettingsLeave = async () => {
      const now = latest.current;
      if (!now.changed) return true;
      const answer = await dialogs.saveChanges(now.name);
      if (answer === 'cancel') return false;
      // Discarded edits go with the page.
      if (answer === 'discard') return true;
      return now.save();
    };
    useAppStore.getState().setSettingsLeave(guard);
    return () => {
      if (useAppStore.getState().settingsLeave === guard) useAppStore.getState().setSettingsLeave(null);
    };
  }, []);
  return null;
}
