// Under CI=true every page test must run, as every CTest test must: a test
// that was skipped (a skipIf whose program, browser or database was missing,
// or a ctx.skip() on the way) fails the run and is named, so a missing tool
// cannot turn a check into a silent pass. Outside CI skips only get listed.
import type { Reporter, TestModule } from 'vitest/node';

export default class SkipReporter implements Reporter {
  onTestRunEnd(testModules: ReadonlyArray<TestModule>): void {
    const skipped: string[] = [];
    for (const module of testModules) {
      for (const test of module.children.allTests()) {
        if (test.result().state === 'skipped' && test.options.mode !== 'todo') {
          skipped.push(`${module.relativeModuleId} > ${test.fullName}`);
        }
      }
    }
    if (skipped.length === 0) return;
    const inCi = process.env.CI === 'true';
    const head = `${skipped.length} page test(s) skipped${inCi ? ' (a failure under CI=true: CI must run every check)' : ''}:`;
    process.stdout.write([head, ...skipped.map((name) => `  skipped: ${name}`)].join('\n') + '\n');
    if (inCi) process.exitCode = 1;
  }
}
