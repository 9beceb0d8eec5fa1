// The class list that `cx` accepts against the style sheet's rules, both
// ways: a listed class without a rule would render unstyled, a rule for a
// class not listed could never be named. The classes of screens and dialogs
// still to be drawn are listed apart, by where they belong; each leaves the
// list once the style sheet draws it.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { classNames, type ClassName } from '../classes';

const sheet = readFileSync(join(import.meta.dirname, '../app.css'), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
const ruled = new Set([...sheet.matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)].map((m) => m[1]));

const notDrawnYet: Record<string, ClassName[]> = {
  'workspace side panels': ['part-row__flag', 'arrange-menu__go', 'gather-icon', 'offcut-list', 'util', 'stat', 'setup-list', 'cost-list'],
  'workspace status bar': ['status__dot'],
  'setup wizard': ['units-choice'],
};
const later = new Set<string>(Object.values(notDrawnYet).flat());

describe('the class list and the style sheet', () => {
  it('lists a class once, and every listed class has a rule or waits for its screen', () => {
    expect(classNames.filter((c, i) => classNames.indexOf(c) !== i)).toEqual([]);
    expect(classNames.filter((c) => !ruled.has(c) && !later.has(c))).toEqual([]);
  });

  it('lists every class the style sheet draws', () => {
    const listed = new Set<string>(classNames);
    expect([...ruled].filter((c) => !listed.has(c))).toEqual([]);
  });

  it('keeps no class waiting for its screen once the style sheet draws it', () => {
    expect([...later].filter((c) => ruled.has(c))).toEqual([]);
  });
});
