// What the page's stores reach outside themselves: the command bridge and the
// page's lasting store. One object, so tests put a scripted bridge and an
// in-memory store in place before they act.
import { commandApi, type CommandApi } from './bridge';
import { pageStorage, type PageStore } from '../shell/page_storage';

export const services: { api: CommandApi; storage: PageStore } = {
  api: commandApi,
  storage: pageStorage,
};
