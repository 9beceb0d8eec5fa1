// Runs before each unit test file. The files share their worker and its jsdom
// window (a window per file cost more than the tests in it), so each file is
// given here the state a fresh worker would have given it: the page's modules
// load anew (new stores, new module state, only the file's own mocks), and
// the document, the web storage, stubbed globals, fake timers and the
// testing library's settings are back as they were at the start.
import { configure, getConfig } from '@testing-library/react';
import * as React from 'react';
import { vi } from 'vitest';

vi.resetModules();
vi.unstubAllGlobals();
vi.unstubAllEnvs();
vi.useRealTimers();

for (const el of [document.documentElement, document.head, document.body]) {
  for (const name of el.getAttributeNames()) el.removeAttribute(name);
}
document.head.replaceChildren();
document.body.replaceChildren();
localStorage.clear();
sessionStorage.clear();
for (const cookie of document.cookie.split(';')) {
  const name = cookie.split('=')[0].trim();
  if (name) document.cookie = `${name}=; expires=Thu, 01 Jan 1970 00:00:00 GMT`;
}

// The testing library's module outlives the files: its settings as the first
// file found them (taken once it has set its own act wrappers).
const key = Symbol.for('torvane.unit.testingLibraryConfig');
const store = globalThis as { [key]?: ReturnType<typeof getConfig> };
store[key] ??= { ...getConfig() };
// findBy* and waitFor wait for what a render shows. Their own default of 1 s
// is no time for a screen whose lazy chunk is compiled and loaded on a busy
// machine; the limit (below the test's own) only bounds what never shows.
configure({ ...store[key], asyncUtilTimeout: 20_000 });

// React's development build records an owner stack for every element it
// creates (an Error for the stack plus a console task), which is most of a
// render's cost here; the stacks only decorate React's own warnings. React
// stops recording once this counter passes 1e4 and resets it from time to
// time: pinned at 1e4 it never records. Nothing happens if a React version
// lacks the counter.
{
  const internals = (React as unknown as Record<string, unknown>)
    .__CLIENT_INTERNALS_DO_NOT_USE_OR_WARN_USERS_THEY_CANNOT_UPGRADE as Record<string, unknown> | undefined;
  if (internals && typeof internals.recentlyCreatedOwnerStacks === 'number') {
    Object.defineProperty(internals, 'recentlyCreatedOwnerStacks', {
      configurable: true,
      get: () => 1e4,
      set: () => {},
    });
  }
}
