// The recorded generate answer of the native side, written into a TypeScript
// file as a `GenerateResult` literal and compiled: the page's form takes the
// answer as it is, key for key and step for step.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import ts from 'typescript';
import { expect, it } from 'vitest';

const answers = join(import.meta.dirname, '../../../app/tests/data/forms/answers');

it('compiles the recorded 3-sheet generate answer as a GenerateResult', () => {
  const answer = readFileSync(join(answers, 'generate_result.json'), 'utf8');
  expect(JSON.parse(answer).sheets).toHaveLength(3);
  const dir = mkdtempSync(join(tmpdir(), 'torvane-forms-'));
  try {
    const file = join(dir, 'answer.ts');
    const forms = relative(dir, join(import.meta.dirname, '../forms.ts')).replace(/\\/g, '/');
    writeFileSync(file, `import type { GenerateResult } from '${forms}';\nexport const answer: GenerateResult = ${answer};\n`);
    const program = ts.createProgram([file], {
      strict: true,
      noEmit: true,
      target: ts.ScriptTarget.ES2022,
      module: ts.ModuleKind.ESNext,
      moduleResolution: ts.ModuleResolutionKind.Bundler,
      allowImportingTsExtensions: true,
      skipLibCheck: true,
      types: [],
    });
    const problems = ts.getPreEmitDiagnostics(program).map((d) => ts.flattenDiagnosticMessageText(d.messageText, '\n'));
    expect(problems).toEqual([]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}, 60_000);
