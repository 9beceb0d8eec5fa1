// The whole page as the program serves it, its service client the test's SQL
// adapter on a real PostgreSQL, reached across the bridge the test exposes on
// the page (e2e/pg_bridge.ts). The stand-in that serves it hands every
// command on to a running program.
import { accountServices, useAccountStore } from '../../account/account_store.ts';
import { pageServiceClient } from '../pg_page_client.ts';

const client = pageServiceClient();
accountServices.client = () => client;
accountServices.built = () => true;
useAccountStore.setState({ available: true });
void import('../../app/main.tsx');
