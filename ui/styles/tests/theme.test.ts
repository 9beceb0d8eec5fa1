import { afterEach, describe, expect, it, vi } from 'vitest';
import { createTheme, readAppearance, type ThemeHost } from '../theme';

function fakeHost(options: { stored?: string | null; systemDark?: boolean; inApp?: boolean; broken?: boolean } = {}) {
  const values = new Map<string, string>();
  if (options.stored != null) values.set('torvane.appearance', options.stored);
  const listeners = new Set<() => void>();
  const media = {
    matches: options.systemDark ?? false,
    addEventListener: (_: string, cb: () => void) => listeners.add(cb),
    removeEventListener: (_: string, cb: () => void) => listeners.delete(cb),
  };
  const windowThemes: ('light' | 'dark' | null)[] = [];
  const host: ThemeHost = {
    storage: {
      getItem: (k) => {
        if (options.broken) throw new Error('unreadable');
        return values.get(k) ?? null;
      },
      setItem: (k, v) => {
        if (options.broken) throw new Error('unwritable');
        values.set(k, v);
      },
      removeItem: (k) => void values.delete(k),
    },
    inApp: options.inApp ?? true,
    setWindowTheme: async (t) => {
      windowThemes.push(t);
      if (options.broken) throw new Error('no window');
    },
    root: () => document.documentElement,
    media: () => media as unknown as MediaQueryList,
  };
  const systemTurns = (dark: boolean) => {
    media.matches = dark;
    for (const cb of listeners) cb();
  };
  return { host, values, windowThemes, systemTurns, listeners };
}

afterEach(() => document.documentElement.removeAttribute('data-theme'));

describe('the stored appearance', () => {
  it.each([
    [null, 'system'],
    ['dark', 'dark'],
    ['light', 'light'],
    ['system', 'system'],
    ['Dark', 'system'],
    ['', 'system'],
  ])('%j reads as %s', (stored, mode) => {
    expect(readAppearance(fakeHost({ stored }).host.storage)).toBe(mode);
  });

  it('follows the system with nothing stored: no data-theme, the window asked to follow', () => {
    const f = fakeHost();
    document.documentElement.setAttribute('data-theme', 'dark');
    const t = createTheme(f.host);
    t.applyStoredAppearance();
    expect(t.useThemeStore.getState().mode).toBe('system');
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
    expect(f.windowThemes).toEqual([null]);
  });

  it('stores, applies and asks the window for a chosen mode', () => {
    const f = fakeHost();
    const t = createTheme(f.host);
    t.useThemeStore.getState().setMode('dark');
    expect(f.values.get('torvane.appearance')).toBe('dark');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(f.windowThemes).toEqual(['dark']);
    expect(t.currentIsDark()).toBe(true);
  });

  it('changes the page outside the app and asks the shell nothing', () => {
    const f = fakeHost({ inApp: false });
    const t = createTheme(f.host);
    t.useThemeStore.getState().setMode('light');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(f.windowThemes).toEqual([]);
  });

  it('goes on when the storage and the window both fail', async () => {
    const f = fakeHost({ broken: true });
    const t = createTheme(f.host);
    expect(t.useThemeStore.getState().mode).toBe('system');
    t.useThemeStore.getState().setMode('dark');
    expect(t.useThemeStore.getState().mode).toBe('dark');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    await new Promise((r) => setTimeout(r, 0));
  });
});

describe('watchDark', () => {
  it('calls back only when the darkness changes, by mode or by system', () => {
    const f = fakeHost({ systemDark: true });
    const t = createTheme(f.host);
    const seen = vi.fn();
    const stop = t.watchDark(seen);
    t.useThemeStore.getState().setMode('dark');
    expect(seen).not.toHaveBeenCalled();
    t.useThemeStore.getState().setMode('light');
    expect(seen.mock.calls).toEqual([[false]]);
    t.useThemeStore.getState().setMode('system');
    expect(seen.mock.calls).toEqual([[false], [true]]);
    f.systemTurns(false);
    expect(seen.mock.calls).toEqual([[false], [true], [false]]);
    stop();
    f.systemTurns(true);
    t.useThemeStore.getState().setMode('dark');
    expect(seen).toHaveBeenCalledTimes(3);
    expect(f.listeners.size).toBe(0);
  });
});
