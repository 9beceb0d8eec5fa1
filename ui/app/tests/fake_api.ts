// A scripted commandApi for store and action tests: the real methods over an
// invoker that answers from a script (a value, a function of the arguments,
// or a failure per command) and logs every call with its exact arguments.
import { makeCommandApi, type Args, type CommandApi } from '../bridge';

export interface LoggedCall {
  command: string;
  args: Args;
}

type Answer = { value: unknown } | { failure: unknown } | { run: (args: Args, progress?: (m: unknown) => void) => unknown };

export interface FakeApi {
  api: CommandApi;
  calls: LoggedCall[];
  /** The calls of one command, in order. */
  callsOf(command: string): Args[];
  answer(command: string, value: unknown): FakeApi;
  /** Answers with what `run` returns (or throws); `progress` sends channel messages. */
  answerWith(command: string, run: (args: Args, progress?: (m: unknown) => void) => unknown): FakeApi;
  fail(command: string, failure: unknown): FakeApi;
}

export function fakeApi(options: { inApp?: boolean } = {}): FakeApi {
  const script = new Map<string, Answer>();
  const calls: LoggedCall[] = [];
  const api = makeCommandApi(async (command, args, progress) => {
    calls.push({ command, args });
    const answer = script.get(command);
    if (!answer) return null;
    if ('failure' in answer) throw answer.failure;
    if ('run' in answer) return await answer.run(args, progress);
    return answer.value;
  }, options.inApp ?? true);
  const fake: FakeApi = {
    api,
    calls,
    callsOf: (command) => calls.filter((c) => c.command === command).map((c) => c.args),
    answer: (command, value) => (script.set(command, { value }), fake),
    answerWith: (command, run) => (script.set(command, { run }), fake),
    fail: (command, failure) => (script.set(command, { failure }), fake),
  };
  return fake;
}
