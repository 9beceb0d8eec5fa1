import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TestModule } from 'vitest/node';
import SkipReporter from '../skip_reporter';

// A test module as the reporter reads it: its tests' names, states and modes.
function module(id: string, tests: { name: string; state: string; mode?: string }[]): TestModule {
  return {
    relativeModuleId: id,
    children: {
      *allTests() {
        for (const t of tests) yield { fullName: t.name, result: () => ({ state: t.state }), options: { mode: t.mode ?? 'run' } };
      },
    },
  } as unknown as TestModule;
}

describe('the skip reporter', () => {
  const ci = process.env.CI;
  const exitCode = process.exitCode;
  afterEach(() => {
    process.env.CI = ci;
    process.exitCode = exitCode;
    vi.restoreAllMocks();
  });

  it.each([
    { env: 'true', state: 'skipped', mode: 'skip', fails: true, listed: true },
    { env: '', state: 'skipped', mode: 'skip', fails: false, listed: true },
    { env: 'true', state: 'skipped', mode: 'todo', fails: false, listed: false },
    { env: 'true', state: 'passed', mode: 'run', fails: false, listed: false },
  ])('CI=$env, a test $state ($mode): fails $fails', ({ env, state, mode, fails, listed }) => {
    process.env.CI = env;
    process.exitCode = undefined;
    const out = vi.spyOn(process.stdout, 'write').mockImplementation(() => true);
    new SkipReporter().onTestRunEnd([module('e2e/x.e2e.ts', [{ name: 'runs', state: 'passed' }, { name: 'the odd one', state, mode }])]);
    expect(process.exitCode).toBe(fails ? 1 : undefined);
    const text = out.mock.calls.map((c) => String(c[0])).join('');
    expect(text.includes('skipped: e2e/x.e2e.ts > the odd one')).toBe(listed);
  });
});
