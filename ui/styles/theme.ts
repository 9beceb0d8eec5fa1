// The appearance the user chose ("system", "light" or "dark"): stored in the
// page storage, applied to the page through data-theme and to the window
// frame through the shell, and watched by the sheet view, which swaps its
// palette when the darkness changes.
import { create } from 'zustand';
import { inApp } from '../shell/transport';
import { pageStorage, type PageStore } from '../shell/page_storage';
import { shellApi } from '../shell/shell_api';

export const appearanceModes = ['system', 'light', 'dark'] as const;
export type AppearanceMode = (typeof appearanceModes)[number];
export const appearanceLabels: Record<AppearanceMode, string> = {
  system: 'Match System',
  light: 'Light',
  dark: 'Dark',
};

export const appearanceKey = 'torvane.appearance';
const darkQuery = '(prefers-color-scheme: dark)';

/** What the theme needs of the page: its storage, the window theme, the system preference. */
export interface ThemeHost {
  storage: PageStore;
  inApp: boolean;
  setWindowTheme(theme: 'light' | 'dark' | null): Promise<void>;
  root(): HTMLElement;
  media(): MediaQueryList;
}

const pageHost: ThemeHost = {
  storage: pageStorage,
  inApp,
  setWindowTheme: (theme) => shellApi.setTheme(theme),
  root: () => document.documentElement,
  media: () => window.matchMedia(darkQuery),
};

export function readAppearance(storage: PageStore): AppearanceMode {
  try {
    const stored = storage.getItem(appearanceKey);
    return (appearanceModes as readonly string[]).includes(stored ?? '') ? (stored as AppearanceMode) : 'system';
  } catch {
    return 'system';
  }
}

export function isDarkMode(mode: AppearanceMode, systemDark: boolean): boolean {
  return mode === 'dark' || (mode === 'system' && systemDark);
}

export function createTheme(host: ThemeHost) {
  const applyAppearance = (mode: AppearanceMode) => {
    const root = host.root();
    if (mode === 'system') root.removeAttribute('data-theme');
    else root.setAttribute('data-theme', mode);
    if (host.inApp) void host.setWindowTheme(mode === 'system' ? null : mode).catch(() => undefined);
  };

  const useThemeStore = create<{ mode: AppearanceMode; setMode(mode: AppearanceMode): void }>()((set) => ({
    mode: readAppearance(host.storage),
    setMode: (mode) => {
      try {
        host.storage.setItem(appearanceKey, mode);
      } catch {
        // An unwritable store keeps the choice for this page's life only.
      }
      applyAppearance(mode);
      set({ mode });
    },
  }));

  const currentIsDark = () => isDarkMode(useThemeStore.getState().mode, host.media().matches);

  /** Calls back with the new darkness whenever it changes; answers the way to stop. */
  const watchDark = (callback: (dark: boolean) => void) => {
    let dark = currentIsDark();
    const check = () => {
      const now = currentIsDark();
      if (now !== dark) {
        dark = now;
        callback(now);
      }
    };
    const media = host.media();
    media.addEventListener('change', check);
    const stopStore = useThemeStore.subscribe(check);
    return () => {
      media.removeEventListener('change', check);
      stopStore();
    };
  };

  return {
    useThemeStore,
    applyAppearance,
    applyStoredAppearance: () => applyAppearance(useThemeStore.getState().mode),
    currentIsDark,
    watchDark,
  };
}

// The page's one theme. Made at first use, so that it reads the page storage
// after the start has loaded it.
let pageTheme: ReturnType<typeof createTheme> | null = null;
export function theme() {
  return (pageTheme ??= createTheme(pageHost));
}
