// A stand-in of the native sync commands for the sync cycle's tests: it keeps
// a position, an outbox and label needs as the native side would, logs each
// command with its arguments in order, and can hold any command's answer
// until the test lets it go.
import { TorvaneError } from '../../app/bridge';
import type { LabelNeed, Pushed, SyncChanges, SyncRecord } from '../../app/forms';
import type { SyncBackend } from '../sync';

export interface Held {
  /** Lets the held command answer. */
  release(): void;
  /** Resolves once the held command was called. */
  reached: Promise<void>;
}

const none: SyncChanges = { stock: false, presets: false, costs: false, machines: false };

/** Stock kinds change the stock, presets the presets, and so on. */
export function changesOf(records: { kind: string }[]): SyncChanges {
  return {
    stock: records.some((r) => r.kind === 'stock_item' || r.kind === 'cut'),
    presets: records.some((r) => r.kind === 'preset'),
    costs: records.some((r) => r.kind === 'costs'),
    machines: records.some((r) => r.kind === 'machine'),
  };
}

export class FakeSyncSide implements SyncBackend {
  company: string | null = null;
  position = 0;
  /** Each `sync_apply` batch, in order. */
  applied: SyncRecord[][] = [];
  outbox: SyncRecord[] = [];
  /** Each `sync_pushed` call. */
  pushed: { sent: SyncRecord[]; answers: Pushed[] }[] = [];
  needs: LabelNeed[] = [];
  taken: { kind: 'S' | 'R'; start: number; count: number }[] = [];
  /** Command names in the order they were called (sent, not answered). */
  log: string[] = [];
  private holds = new Map<string, { wait: Promise<void>; reached: () => void }>();

  /** The next call of the command waits for `release`. */
  hold(command: string): Held {
    let release!: () => void;
    let reached!: () => void;
    const wait = new Promise<void>((r) => (release = r));
    const reachedPromise = new Promise<void>((r) => (reached = r));
    this.holds.set(command, { wait, reached });
    return { release, reached: reachedPromise };
  }

  private async enter(command: string, detail = ''): Promise<void> {
    this.log.push(detail ? `${command} ${detail}` : command);
    const held = this.holds.get(command);
    if (held) {
      this.holds.delete(command);
      held.reached();
      await held.wait;
    }
  }

  /** Names of the commands called, without their details. */
  commands(): string[] {
    return this.log.map((l) => l.split(' ')[0]);
  }

  syncJoin = async (company: string) => {
    await this.enter('sync_join', company);
    if (this.company !== company) {
      this.company = company;
      this.position = 0;
    }
    return null;
  };

  /** Each service time `sync_clock` was given. */
  clocks: string[] = [];

  syncClock = async (serviceTime: string) => {
    await this.enter('sync_clock');
    this.clocks.push(serviceTime);
    return none;
  };

  syncCursor = async () => {
    await this.enter('sync_cursor');
    return this.position;
  };

  syncApply = async (records: SyncRecord[]) => {
    await this.enter('sync_apply', String(records.length));
    this.applied.push(records);
    for (const r of records) this.position = Math.max(this.position, r.seq ?? 0);
    return changesOf(records);
  };

  syncOutbox = async () => {
    await this.enter('sync_outbox');
    return [...this.outbox];
  };

  syncPushed = async (sent: SyncRecord[], answers: Pushed[]) => {
    await this.enter('sync_pushed', String(sent.length));
    if (sent.length !== answers.length)
      throw new TorvaneError('invalid', `The server answered ${answers.length} of ${sent.length} records. Sync again.`);
    this.pushed.push({ sent, answers });
    const gone = new Set(sent.map((r) => `${r.kind}/${r.id}`));
    this.outbox = this.outbox.filter((r) => !gone.has(`${r.kind}/${r.id}`));
    return changesOf(answers.filter((a) => a.status === 'kept'));
  };

  syncLabelNeeds = async () => {
    await this.enter('sync_label_needs');
    return [...this.needs];
  };

  syncTakeLabels = async (kind: 'S' | 'R', start: number, count: number) => {
    await this.enter('sync_take_labels', `${kind} ${start} ${count}`);
    this.taken.push({ kind, start, count });
    this.needs = this.needs.filter((n) => n.kind !== kind);
    return null;
  };
}

export { none as noSyncChanges };
