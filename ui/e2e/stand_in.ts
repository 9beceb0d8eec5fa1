// A stand-in for the program's page server, for browser tests of the page's
// transport: the launch address and its cookie, the header token and Origin
// on POST and PUT (403 without a body otherwise), rising event ids with a
// first stream that starts after the events already made and a reconnect that
// replays after Last-Event-ID, X-Torvane-Last-Event on every call's answer,
// /storage, and the same content-security policy. A test can hold events back,
// drop the open streams, and script the commands.
import { randomBytes } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import http from 'node:http';
import { extname, join, normalize } from 'node:path';
import { distDir, testPagesDir } from '../build_paths.ts';

export const pagePolicy =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' data: blob:; font-src 'self' data:; worker-src 'self' blob:; connect-src 'self'";

const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

/** Thrown by a scripted command: the call answers 400 with this JSON value. */
export class Rejection {
  constructor(readonly value: unknown) {}
}

export interface CallContext {
  /** Sends one message into the page's channel with this id. */
  send(channel: number, message: unknown): void;
}

export type Command = (args: Record<string, unknown>, ctx: CallContext) => unknown;

interface StoredEvent {
  id: number;
  name: string;
  data: string;
}

interface Stream {
  res: http.ServerResponse;
  after: number;
}

export interface StorageRequest {
  body: Record<string, string | null>;
  openAtStart: number;
}

/** One call to a program's page server; its refusal comes back as the same rejection. */
function forwardCall(program: { origin: string; token: string }, name: string, args: Record<string, unknown>): Promise<unknown> {
  const body = JSON.stringify(args);
  return new Promise((settle, fail) => {
    const req = http.request(
      `${program.origin}/invoke/${encodeURIComponent(name)}`,
      {
        method: 'POST',
        headers: { 'X-Torvane-Token': program.token, Origin: program.origin, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
      },
      (res) => {
        const parts: Buffer[] = [];
        res.on('data', (p: Buffer) => parts.push(p));
        res.on('end', () => {
          const text = Buffer.concat(parts).toString('utf8');
          if (res.statusCode === 200) settle(JSON.parse(text));
          else if (res.statusCode === 400) fail(new Rejection(JSON.parse(text)));
          else fail(new Error(`${name} answered ${res.statusCode}: ${text}`));
        });
      },
    );
    req.on('error', fail);
    req.end(body);
  });
}

export class StandIn {
  readonly token = randomBytes(32).toString('hex');
  port = 0;
  private server = http.createServer((req, res) => void this.handle(req, res));
  private events: StoredEvent[] = [];
  private lastId = 0;
  private streams = new Set<Stream>();
  private held = false;
  private refuseStreamsUntil = 0;
  private commands = new Map<string, Command>();
  readonly storage = new Map<string, string>();
  readonly storageRequests: StorageRequest[] = [];
  /** How long a PUT /storage waits before it answers, ms. */
  storageDelay = 0;
  private openStorage = 0;

  async start(): Promise<this> {
    await new Promise<void>((r) => this.server.listen(0, '127.0.0.1', r));
    this.port = (this.server.address() as { port: number }).port;
    return this;
  }

  get origin() {
    return `http://127.0.0.1:${this.port}`;
  }

  get launchAddress() {
    return `${this.origin}/?launch=${this.token}`;
  }

  /**
   * The cookie the launch address sets, for a browser context that opens one
   * of the test pages without loading the page at / on the way.
   */
  get launchCookie() {
    return { name: `torvane-${this.port}`, value: this.token, url: this.origin, sameSite: 'Strict' as const };
  }

  command(name: string, run: Command): this {
    this.commands.set(name, run);
    return this;
  }

  /** Answers these commands by handing each call on to a running program (its page server's origin and token). */
  forward(names: readonly string[], program: { origin: string; token: string }): this {
    for (const name of names) this.command(name, (args) => forwardCall(program, name, args));
    return this;
  }

  /** Events made from now on wait until released. */
  holdEvents() {
    this.held = true;
  }

  releaseEvents() {
    this.held = false;
    for (const s of this.streams) this.flush(s);
  }

  /** Cuts every open stream; the browser reconnects with Last-Event-ID. */
  dropStreams() {
    for (const s of this.streams) s.res.destroy();
    this.streams.clear();
  }

  /** Requests for the stream in the next `ms` are answered 503, on which the browser gives up on it. */
  refuseStreams(ms: number) {
    this.refuseStreamsUntil = Date.now() + ms;
  }

  get openStreams() {
    return this.streams.size;
  }

  emit(name: string, payload: unknown): number {
    const id = ++this.lastId;
    this.events.push({ id, name, data: JSON.stringify(payload) });
    if (this.events.length > 1024) this.events.shift();
    if (!this.held) for (const s of this.streams) this.flush(s);
    return id;
  }

  async close() {
    this.dropStreams();
    this.server.closeAllConnections();
    await new Promise<void>((r) => this.server.close(() => r()));
  }

  private flush(s: Stream) {
    let text = '';
    for (const e of this.events) if (e.id > s.after) text += `id: ${e.id}\nevent: ${e.name}\ndata: ${e.data}\n\n`;
    if (text === '') return;
    s.after = this.lastId;
    s.res.write(text);
  }

  private refuse(res: http.ServerResponse) {
    res.writeHead(403).end();
  }

  private async handle(req: http.IncomingMessage, res: http.ServerResponse) {
    res.setHeader('Content-Security-Policy', pagePolicy);
    res.setHeader('X-Content-Type-Options', 'nosniff');
    const url = new URL(req.url ?? '/', this.origin);
    if (req.headers.host !== `127.0.0.1:${this.port}`) return this.refuse(res);
    const origin = req.headers.origin;
    if (origin !== undefined && origin !== this.origin) return this.refuse(res);
    const reading = req.method === 'GET' || req.method === 'HEAD';
    if (url.pathname === '/' && url.searchParams.has('launch')) {
      if (!reading || url.searchParams.get('launch') !== this.token) return this.refuse(res);
      res.writeHead(303, {
        Location: '/',
        'Set-Cookie': `torvane-${this.port}=${this.token}; SameSite=Strict; Path=/`,
      });
      return res.end();
    }
    const headerToken = req.headers['x-torvane-token'] === this.token;
    if (!reading && (!headerToken || origin === undefined)) return this.refuse(res);
    const cookie = (req.headers.cookie ?? '')
      .split(';')
      .map((c) => c.trim())
      .find((c) => c.startsWith(`torvane-${this.port}=`));
    if (reading && !headerToken && cookie?.slice(cookie.indexOf('=') + 1) !== this.token) return this.refuse(res);

    if (req.method === 'POST' && url.pathname.startsWith('/invoke/')) return this.invoke(decodeURIComponent(url.pathname.slice(8)), req, res);
    if (req.method === 'GET' && url.pathname === '/events') return this.stream(req, res, url);
    if (url.pathname === '/storage') return this.storageCall(req, res);
    if (reading) return this.file(url.pathname, res);
    res.writeHead(404).end();
  }

  private async body(req: http.IncomingMessage): Promise<string> {
    const parts: Buffer[] = [];
    for await (const p of req) parts.push(p as Buffer);
    return Buffer.concat(parts).toString('utf8');
  }

  private async invoke(name: string, req: http.IncomingMessage, res: http.ServerResponse) {
    const text = await this.body(req);
    let args: unknown;
    try {
      args = JSON.parse(text);
    } catch {
      args = null;
    }
    let last = 0;
    const answer = (status: number, body: string, type: string) =>
      res.writeHead(status, { 'Content-Type': type, 'X-Torvane-Last-Event': String(last) }).end(body);
    if (typeof args !== 'object' || args === null || Array.isArray(args))
      return answer(400, JSON.stringify("The call's arguments must be a JSON object."), 'application/json');
    const run = this.commands.get(name);
    if (!run) return answer(404, `Command ${name} not found`, 'text/plain; charset=utf-8');
    const ctx: CallContext = { send: (channel, message) => (last = this.emit('channel', { channel, message })) };
    try {
      const value = await run(args as Record<string, unknown>, ctx);
      answer(200, JSON.stringify(value ?? null), 'application/json');
    } catch (e) {
      if (e instanceof Rejection) answer(400, JSON.stringify(e.value), 'application/json');
      else answer(500, `Command ${name} failed`, 'text/plain; charset=utf-8');
    }
  }

  private stream(req: http.IncomingMessage, res: http.ServerResponse, url: URL) {
    if (Date.now() < this.refuseStreamsUntil) return res.writeHead(503).end();
    let after = this.lastId;
    // The browser's reconnect sends the header; a stream the page opens anew names the id in the query.
    const named = req.headers['last-event-id'] ?? url.searchParams.get('last-event-id') ?? undefined;
    const asked = Number(named);
    if (named !== undefined && Number.isInteger(asked) && asked < after) after = asked;
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    // A short retry keeps the reconnect tests quick.
    res.write('retry: 100\n\n');
    const s: Stream = { res, after };
    this.streams.add(s);
    res.on('close', () => this.streams.delete(s));
    if (!this.held) this.flush(s);
  }

  private async storageCall(req: http.IncomingMessage, res: http.ServerResponse) {
    const all = () => JSON.stringify(Object.fromEntries(this.storage));
    if (req.method === 'GET') return res.writeHead(200, { 'Content-Type': 'application/json' }).end(all());
    if (req.method !== 'PUT') return res.writeHead(404).end();
    const body = JSON.parse(await this.body(req)) as Record<string, string | null>;
    this.storageRequests.push({ body, openAtStart: this.openStorage });
    this.openStorage++;
    await new Promise((r) => setTimeout(r, this.storageDelay));
    for (const [k, v] of Object.entries(body)) {
      if (v === null) this.storage.delete(k);
      else this.storage.set(k, v);
    }
    this.openStorage--;
    res.writeHead(200, { 'Content-Type': 'application/json' }).end(all());
  }

  private async file(path: string, res: http.ServerResponse) {
    const [root, rel] = path.startsWith('/test-pages/')
      ? [testPagesDir, path.slice('/test-pages/'.length)]
      : [distDir, path === '/' ? 'index.html' : path.slice(1)];
    const full = normalize(join(root, rel));
    if (!full.startsWith(root)) return res.writeHead(404).end();
    try {
      const bytes = await readFile(full);
      res.writeHead(200, { 'Content-Type': types[extname(full)] ?? 'application/octet-stream' }).end(bytes);
    } catch {
      res.writeHead(404).end();
    }
  }
}
