import { createServer, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialAppState, useAppStore } from '../../app/app_store';
import { freshServices } from '../../app/tests/boot_fixtures';
import type { FakeApi } from '../../app/tests/fake_api';
import { manifestUrl } from '../../shell/version';
import { readServiceOrigin, serviceOrigin } from '../../app/service_origin';
import { useDialogQueue } from '../dialog_queue';
import { useToastStore } from '../toast_store';
import { useJobStore } from '../job_store';
import { checkForUpdate, copyDiagnostics, installUpdateFromDialog, manifestTimeoutMs, openWebsitePage } from '../update_check';
import { installFakeClock } from './fake_clock';
import { answerNext } from './fixtures';

// The release manifest as a local server gives it: each test sets the answer.
type Reply = (res: ServerResponse) => void;
let reply: Reply;
let requests: { url: string; method: string; cacheControl: string | undefined }[];
let server: Server;
let base: string;
const held = new Set<ServerResponse>();

beforeAll(async () => {
  server = createServer((req, res) => {
    requests.push({ url: req.url ?? '', method: req.method ?? '', cacheControl: req.headers['cache-control'] });
    reply(res);
  });
  await new Promise<void>((settle) => server.listen(0, '127.0.0.1', settle));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
});
afterAll(async () => {
  for (const res of held) res.destroy();
  await new Promise((settle) => server.close(settle));
});

const json = (body: unknown, status = 200): Reply => (res) => {
  res.writeHead(status, { 'content-type': 'application/json' });
  res.end(typeof body === 'string' ? body : JSON.stringify(body));
};

let fake: FakeApi;
beforeEach(() => {
  fake = freshServices();
  requests = [];
  useAppStore.setState({ ...initialAppState(), status: 'ready', version: '1.0.22' });
  useJobStore.getState().close();
  useDialogQueue.setState({ queue: [] });
  useToastStore.setState({ toasts: [] });
});
afterEach(() => vi.unstubAllGlobals());

const asked = () => useDialogQueue.getState().queue.map((r) => r.kind);
const toasts = () => useToastStore.getState().toasts.map((t) => [t.kind, t.title, t.detail]);

/** Waits until a dialog is asked (the manifest comes over the network first). */
const dialogShown = () => vi.waitFor(() => expect(asked()).not.toEqual([]), { timeout: 5000 });

describe('checkForUpdate', () => {
  it('asks to update to a newer version and opens the update dialog with the manifest address', async () => {
    reply = json({ version: '1.0.23', notes: 'Faster arrange.' });
    const checking = checkForUpdate(base);
    await dialogShown();
    expect(await answerNext('confirm', true)).toEqual({
      title: 'Update Available',
      message:
        'Torvane 1.0.23 is out; this computer has 1.0.22. Torvane closes to install it and opens again. Your jobs and settings stay.',
      confirm: 'Update',
      cancel: 'Not Now',
    });
    await dialogShown();
    expect(await answerNext('update', undefined)).toEqual({ version: '1.0.23', url: manifestUrl(base) });
    await checking;
    expect(requests).toEqual([{ url: '/storage/v1/object/public/downloads/latest.json', method: 'GET', cacheControl: 'no-cache' }]);
  });

  it('opens nothing on "Not Now", nor when the unsaved job is not let go', async () => {
    reply = json({ version: '1.0.23' });
    let checking = checkForUpdate(base);
    await dialogShown();
    await answerNext('confirm', false);
    await checking;
    expect(asked()).toEqual([]);

    useJobStore.getState().newJob(null, null);
    useJobStore.getState().rename('Brackets');
    checking = checkForUpdate(base);
    await dialogShown();
    await answerNext('confirm', true);
    await answerNext('save-changes', 'cancel');
    await checking;
    expect(asked()).toEqual([]);
  });

  it.each<[string, Reply]>([
    ['the same version', json({ version: '1.0.22' })],
    ['an older version', json({ version: '1.0.9' })],
    ['a version that is not three numbers', json({ version: '1.0.23-rc' })],
    ['a manifest without a version', json({ notes: 'x' })],
    ['a body that is not JSON', json('<html>maintenance</html>')],
    ['a failing answer', json({ version: '1.0.23' }, 500)],
  ])('asks nothing for %s', async (_, answer) => {
    reply = answer;
    await checkForUpdate(base);
    expect(requests).toHaveLength(1);
    expect(asked()).toEqual([]);
    expect(toasts()).toEqual([]);
  });

  it('gives up on a server that never answers after 8 seconds', async () => {
    reply = (res) => void held.add(res);
    const time = installFakeClock();
    try {
      let done = false;
      const checking = checkForUpdate(base).then(() => (done = true));
      await vi.waitFor(() => expect(requests).toHaveLength(1));
      time.advance(manifestTimeoutMs - 1);
      await new Promise((settle) => setTimeout(settle, 20));
      expect(done).toBe(false);
      time.advance(1);
      await checking;
      expect(asked()).toEqual([]);
    } finally {
      time.restore();
    }
  });

  it('makes no request without a base address or before the version is known', async () => {
    reply = json({ version: '1.0.23' });
    const spy = vi.fn(fetch);
    vi.stubGlobal('fetch', spy);
    await checkForUpdate('');
    await checkForUpdate();
    useAppStore.setState({ version: '' });
    await checkForUpdate(base);
    expect(spy).not.toHaveBeenCalled();
    expect(requests).toEqual([]);
  });
});

describe('the service origin', () => {
  it('is empty in a build that names none, and only ever an https:// origin', () => {
    expect(serviceOrigin).toBe('');
    expect(
      ['https://abc.example.co/', ' https://abc.example.co ', 'http://abc.example.co', 'https://', 'https://a.co/path', ''].map(readServiceOrigin),
    ).toEqual(['https://abc.example.co', 'https://abc.example.co', '', '', '', '']);
  });
});

describe('the service actions', () => {
  it('installs with progress and answers null, or the failure message', async () => {
    fake.answerWith('install_update', (_, progress) => (progress?.(0.5), progress?.(1), null));
    const seen: number[] = [];
    expect(await installUpdateFromDialog('https://s/latest.json', (f) => seen.push(f))).toBeNull();
    expect(fake.callsOf('install_update')).toEqual([{ url: 'https://s/latest.json' }]);
    expect(seen).toEqual([0.5, 1]);
    fake.fail('install_update', { kind: 'update', message: 'The signature does not match.' });
    expect(await installUpdateFromDialog('https://s/latest.json', () => {})).toBe('The signature does not match.');
  });

  it('opens a website page, and says so when the browser does not open', async () => {
    await openWebsitePage('terms');
    expect(fake.callsOf('open_website')).toEqual([{ page: 'terms' }]);
    fake.fail('open_website', { kind: 'io', message: 'No browser is set up.' });
    await openWebsitePage('privacy');
    expect(toasts()).toEqual([['error', "Couldn't Open the Browser", 'No browser is set up.']]);
  });

  it('copies the diagnostics through the clipboard, else through a hidden text area', async () => {
    fake.answer('diagnostics', 'Torvane 1.0.22\nmachine: Shop Plasma');
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    await copyDiagnostics();
    expect(writeText).toHaveBeenCalledWith('Torvane 1.0.22\nmachine: Shop Plasma');

    writeText.mockRejectedValueOnce(new DOMException('Not allowed', 'NotAllowedError'));
    const copied: string[] = [];
    const execCommand = vi.fn((command: string) => {
      const area = document.activeElement as HTMLTextAreaElement;
      copied.push(`${command}:${area.value.slice(area.selectionStart, area.selectionEnd)}`);
      return true;
    });
    document.execCommand = execCommand;
    await copyDiagnostics();
    expect(copied).toEqual(['copy:Torvane 1.0.22\nmachine: Shop Plasma']);
    expect(document.querySelector('textarea')).toBeNull();
    expect(toasts()).toEqual([
      ['success', 'Diagnostics Copied', 'Paste them into your message to support.'],
      ['success', 'Diagnostics Copied', 'Paste them into your message to support.'],
    ]);

    fake.fail('diagnostics', { kind: 'io', message: 'The log is locked.' });
    await copyDiagnostics();
    expect(toasts().at(-1)).toEqual(['error', "Couldn't Copy Diagnostics", 'The log is locked.']);
  });
});
