// The whole page as the program serves it, with the company sync scripted:
// ?sync=syncing|error|pending|synced gives the status bar's badge that state
// (no badge without it), as the account store will once it shares a company.
import { screens, type SyncBadgeState } from '../../app/screens.ts';
import '../../app/main.tsx';

const states: Record<string, SyncBadgeState> = {
  syncing: { phase: 'syncing', message: null, pending: 2 },
  error: { phase: 'error', message: "Torvane's server didn't answer in time.", pending: 2 },
  pending: { phase: 'idle', message: null, pending: 3 },
  synced: { phase: 'idle', message: null, pending: 0 },
};
const badge = states[new URLSearchParams(location.search).get('sync') ?? ''] ?? null;
screens.accountStore = { ...screens.accountStore, useSyncBadge: () => badge, syncNow: async () => {} };
