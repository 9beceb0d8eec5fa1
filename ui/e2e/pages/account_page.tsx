// The whole page as the program serves it, with the hosted service in memory:
// ?as=signed-out|new|admin|member signs the page in as nobody, as a user
// without a company, as the admin of "Shop" or as its member. The native
// side's sync commands are the stand-in's scripted answers.
import { accountServices, useAccountStore } from '../../account/account_store.ts';
import { MemoryService } from '../../account/memory_client.ts';
import type { ServiceClient, SignUpAnswer } from '../../account/service_client.ts';

const service = new MemoryService();
const ada = service.addUser('ada@example.com', 'steel-plate', 'Ada Lovelace');
const bo = service.addUser('bo@example.com', 'plasma-arc', 'Bo Lindqvist');
const cy = service.addUser('cy@example.com', 'water-jet', '');

async function shop() {
  const admin = service.client(ada);
  const company = await admin.createCompany('Shop', ada.name);
  await service.client(bo).acceptInvite(await admin.createInvite(company), bo.name);
  await service.client(cy).acceptInvite(await admin.createInvite(company), cy.name);
  // One invitation still open.
  await admin.createInvite(company);
}

const as = new URLSearchParams(location.search).get('as') ?? 'signed-out';
const user = { 'signed-out': null, new: service.addUser('dee@example.com', 'router-bit', 'Dee'), admin: ada, member: bo }[as] ?? null;
const client: ServiceClient = service.client(user);
// A new account waits for its email to be confirmed.
client.signUp = async (): Promise<SignUpAnswer> => ({ session: null, user: null });

void (async () => {
  await shop();
  accountServices.client = () => client;
  accountServices.built = () => true;
  useAccountStore.setState({ available: true });
  await import('../../app/main.tsx');
})();
