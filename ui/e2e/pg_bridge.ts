// The node half of the test bridge that lets a page under playwright reach
// the service's SQL adapter (account/pg_client.ts) as its service client:
// every call of the page's client (e2e/pg_page_client.ts) runs here on the
// page's own PgClient, and the live channel's notices and the auth events go
// back to the page as they come.
import type { Page } from 'playwright-core';
import type { PgClient } from '../account/pg_client';
import { serviceMessage, type RecordsChannel } from '../account/service_client';
import type { PgOutcome } from './pg_page_client';

/** The client methods a page may call; the rest stay on this side. */
const callable = new Set([
  'getSession', 'signIn', 'signUp', 'verifyCode', 'resend', 'signOut', 'memberships', 'members', 'openInvites',
  'withdrawInvite', 'recordsAfter', 'createCompany', 'createInvite', 'acceptInvite', 'setMemberRole', 'removeMember',
  'renameCompany', 'pushRecords', 'takeLabels', 'serviceTime',
]);

export interface PgBridge {
  /** Closes the page's channels. */
  close(): Promise<void>;
}

/** Exposes the client to the page (before or after it opened); answers what closes its channels. */
export async function exposePgClient(page: Page, client: PgClient): Promise<PgBridge> {
  const channels = new Map<number, RecordsChannel>();
  const tell = (id: number, kind: 'notice' | 'status' | 'auth', value: unknown) =>
    page.evaluate(([i, k, v]) => window.torvanePgEvent?.(i as number, k as 'notice', v), [id, kind, value] as const).catch(() => {});
  await page.exposeFunction('torvanePgCall', async (method: string, args: unknown[]): Promise<PgOutcome> => {
    if (!callable.has(method)) return { failure: `No service call ${method}.` };
    try {
      const run = (client as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>)[method];
      return { answer: (await run.apply(client, args)) ?? null };
    } catch (failure) {
      return { failure: serviceMessage(failure) };
    }
  });
  await page.exposeFunction('torvanePgSubscribe', async (company: string, id: number) => {
    channels.set(
      id,
      client.subscribeRecords(
        company,
        (notice) => void tell(id, 'notice', notice),
        (status) => void tell(id, 'status', status),
      ),
    );
  });
  await page.exposeFunction('torvanePgRemove', async (id: number) => {
    const channel = channels.get(id);
    channels.delete(id);
    if (channel) await client.removeChannel(channel);
  });
  const stopAuth = client.onAuthChange((event) => void tell(0, 'auth', event));
  return {
    async close() {
      stopAuth();
      await Promise.all([...channels.values()].map((c) => client.removeChannel(c)));
      channels.clear();
    },
  };
}
