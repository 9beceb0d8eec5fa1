// The page's lasting key/value store. The page's origin changes with the
// port at every launch, so the web view's own local storage would not survive
// a restart: inside the app the store lives in the program's data folder,
// loaded once before anything reads it and written through one request at a
// time in call order. Outside the app it is the browser's local storage.
import { inApp, request } from './transport';

export type PageStore = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export class ServerStorage implements PageStore {
  private values = new Map<string, string>();
  private pending = new Map<string, string | null>();
  private writing: Promise<void> | null = null;

  /** Reads the stored object; a failed read leaves the store empty. */
  async load(): Promise<void> {
    try {
      const res = await request('GET', '/storage');
      if (res.status !== 200) return;
      const all = (await res.json()) as Record<string, unknown>;
      this.values = new Map(
        Object.entries(all).filter((e): e is [string, string] => typeof e[1] === 'string'),
      );
    } catch {
      // A store that cannot be read starts empty, as a first start does.
    }
  }

  getItem(key: string): string | null {
    return this.values.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    this.change(key, String(value));
  }

  removeItem(key: string): void {
    this.change(key, null);
  }

  /** Settles once every change made so far has been answered. */
  async flushed(): Promise<void> {
    while (this.writing) await this.writing;
  }

  private change(key: string, value: string | null): void {
    if (value === null) this.values.delete(key);
    else this.values.set(key, value);
    this.pending.set(key, value);
    if (!this.writing) this.writing = this.write();
  }

  private async write(): Promise<void> {
    // Changes made while a request is out wait for its answer and then go as
    // one body: two requests at once could be served in either order.
    while (this.pending.size > 0) {
      const body = Object.fromEntries(this.pending);
      this.pending = new Map();
      try {
        await request('PUT', '/storage', body);
      } catch {
        // A failed write is dropped: the page goes on with what it holds.
      }
    }
    this.writing = null;
  }
}

/** Local storage outside the app; flushed settles at once. */
class BrowserStorage implements PageStore {
  getItem(key: string) {
    return window.localStorage.getItem(key);
  }
  setItem(key: string, value: string) {
    window.localStorage.setItem(key, value);
  }
  removeItem(key: string) {
    window.localStorage.removeItem(key);
  }
  async load() {}
  async flushed() {}
}

export type LoadablePageStore = PageStore & { load(): Promise<void>; flushed(): Promise<void> };

/** The page's one store; every "local storage" of the page means this object. */
export const pageStorage: LoadablePageStore = inApp ? new ServerStorage() : new BrowserStorage();
