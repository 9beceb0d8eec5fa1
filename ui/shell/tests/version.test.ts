import { describe, expect, it } from 'vitest';
import { isNewerVersion, manifestUrl, manifestVersion, parseVersion } from '../version';

describe('version texts', () => {
  const newer: [string, string, boolean][] = [
    ['1.0.10', '1.0.9', true],
    ['1.0.9', '1.0.10', false],
    ['1.0.22', '1.0.22', false],
    ['1.1.0', '1.0.99', true],
    ['2.0.0', '1.99.99', true],
    [' 1.0.23 ', '1.0.22', true],
    ['1.0.23-beta', '1.0.22', false],
    ['1.0.22', '1.0', false],
    ['v1.0.1', '1.0.0', false],
  ];
  it.each(newer)('%s newer than %s: %s', (a, b, answer) => expect(isNewerVersion(a, b)).toBe(answer));

  const read: [string, [number, number, number] | null][] = [
    [' 1.0.3 ', [1, 0, 3]],
    ['1.0.22', [1, 0, 22]],
    ['1.0', null],
    ['v1.0.1', null],
    ['1.0.23-beta', null],
    ['1.0.2.3', null],
    ['', null],
  ];
  it.each(read)('reads %j', (text, parts) => expect(parseVersion(text)).toEqual(parts));

  it('reads a manifest version only from a string member', () => {
    expect(manifestVersion({ version: ' 1.2.3 ' })).toBe('1.2.3');
    for (const bad of [null, '1.2.3', { version: 123 }, { version: '1.2' }, {}]) expect(manifestVersion(bad)).toBeNull();
  });
});

describe('manifestUrl', () => {
  it('trims blanks and trailing slashes', () => {
    expect(manifestUrl(' https://x// ')).toBe(manifestUrl('https://x'));
    expect(manifestUrl('https://x')).toBe('https://x/storage/v1/object/public/downloads/latest.json');
  });
  it.each(['', '   ', '//'])('gives none for %j', (base) => expect(manifestUrl(base)).toBeNull());
});
