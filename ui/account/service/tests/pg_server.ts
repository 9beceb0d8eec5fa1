// A throwaway PostgreSQL 15 for the service tests: a fresh cluster in a
// temporary folder, listening on 127.0.0.1 on a free port, with the auth
// stand-in, the migrations and the test-only notice trigger applied. The
// package's own cluster is never touched. As root, the cluster belongs to
// the postgres user (initdb refuses root).
import { execFileSync } from 'node:child_process';
import { chownSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import pg from 'pg';

export const pgBin = '/usr/lib/postgresql/15/bin';
const here = dirname(fileURLToPath(import.meta.url));
export const migrationsDir = join(here, '..', 'migrations');

export interface PgServer {
  port: number;
  /** Connection settings of the superuser. */
  config: pg.PoolConfig;
  stop(): void;
}

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address() as { port: number };
      probe.close(() => resolve(port));
    });
  });
}

function postgresUid(): { uid: number; gid: number } {
  const line = readFileSync('/etc/passwd', 'utf8').split('\n').find((l) => l.startsWith('postgres:'));
  if (!line) throw new Error('The postgres user is missing: install the postgresql package.');
  const [, , uid, gid] = line.split(':');
  return { uid: Number(uid), gid: Number(gid) };
}

export async function startPgServer(): Promise<PgServer> {
  if (!existsSync(join(pgBin, 'initdb'))) throw new Error(`PostgreSQL 15 is not installed (${pgBin}).`);
  const folder = mkdtempSync(join(tmpdir(), 'torvane-pg-'));
  const asRoot = process.getuid?.() === 0;
  if (asRoot) {
    const { uid, gid } = postgresUid();
    chownSync(folder, uid, gid);
  }
  const run = (program: string, args: string[]) =>
    execFileSync(asRoot ? 'runuser' : join(pgBin, program), asRoot ? ['-u', 'postgres', '--', join(pgBin, program), ...args] : args, {
      cwd: folder,
      stdio: ['ignore', 'pipe', 'pipe'],
      timeout: 60_000,
    });
  const data = join(folder, 'data');
  const port = await freePort();
  let started = false;
  const stop = () => {
    if (started) {
      try {
        run('pg_ctl', ['-D', data, '-m', 'immediate', 'stop']);
      } catch {
        // Already gone: the folder goes either way.
      }
      started = false;
    }
    rmSync(folder, { recursive: true, force: true });
  };
  try {
    run('initdb', ['-D', data, '-U', 'postgres', '-A', 'trust', '-E', 'UTF8', '--locale=C.UTF-8', '--no-sync']);
    const options = `-c listen_addresses=127.0.0.1 -p ${port} -k ${folder} -c fsync=off -c full_page_writes=off -c synchronous_commit=off -c max_connections=60`;
    run('pg_ctl', ['-D', data, '-l', join(folder, 'server.log'), '-w', '-t', '30', '-o', options, 'start']);
    started = true;
    const config: pg.PoolConfig = { host: '127.0.0.1', port, user: 'postgres', database: 'postgres' };
    const admin = new pg.Client(config);
    await admin.connect();
    try {
      const files = [
        join(here, 'auth_stand_in.sql'),
        ...readdirSync(migrationsDir)
          .filter((f) => f.endsWith('.sql'))
          .sort()
          .map((f) => join(migrationsDir, f)),
        join(here, 'notify_trigger.sql'),
      ];
      for (const file of files) await admin.query(readFileSync(file, 'utf8'));
    } finally {
      await admin.end();
    }
    return { port, config, stop };
  } catch (failure) {
    stop();
    throw failure;
  }
}
