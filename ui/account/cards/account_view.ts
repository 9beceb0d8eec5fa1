// What the account screens read of the account store and the sync module,
// in one place: the cards name these, so a change of the store's own names
// touches only this file.
import { useAccountStore, currentMembership, type AccountStore } from '../account_store';
import type { SyncStatus } from '../sync';

export type AccountSyncStatus = SyncStatus;

/** A selector hook on the account store. */
export function useAccount<T>(select: (state: AccountStore) => T): T {
  return useAccountStore(select);
}

/** The store's actions (and its state as it is now). */
export const accountActions = (): AccountStore => useAccountStore.getState();

/** The membership of the chosen company, or null. */
export const useCurrentMembership = () => useAccountStore(currentMembership);
