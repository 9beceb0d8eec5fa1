// The entry document's start frame against the start screen's own render: the
// frame is what the screen draws first, so the screen taking its place moves
// nothing. It leaves out what waits for the start-up answer or the platform
// (the machine line's text, the shortcut hint, the cards and the footer).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render } from '@testing-library/react';
import { LucideProvider } from 'lucide-react';
import { TooltipProvider, iconStroke } from '../../controls/buttons';
import { StartScreen } from '../start_screen';
import { initialAppState, useAppStore } from '../app_store';
import { startFrameId } from '../start_frame';
import { machine } from './boot_fixtures';

const entry = new DOMParser().parseFromString(readFileSync(join(import.meta.dirname, '../../index.html'), 'utf8'), 'text/html');
const frame = entry.getElementById(startFrameId)!;
const markup = (el: Element) => el.outerHTML.replace(/>\s+</g, '><');

/** The start screen's render cut to the lines the frame draws. */
function firstLines(screen: Element): Element {
  const main = screen.cloneNode(true) as Element;
  main.querySelector('.start__hero p')!.textContent = '\u00a0';
  main.querySelector('.start__actions > span')!.remove();
  const actions = main.querySelector('.start__actions')!;
  while (actions.nextElementSibling) actions.nextElementSibling.remove();
  return main;
}

afterEach(() => {
  cleanup();
  useAppStore.setState(initialAppState());
});

describe("the entry document's start frame", () => {
  it('sits before the root, out of the way of input and assistive technology', () => {
    expect(frame.nextElementSibling?.id).toBe('root');
    expect(frame.getAttribute('aria-hidden')).toBe('true');
    expect(frame.hasAttribute('inert')).toBe(true);
    expect(frame.children).toHaveLength(1);
  });

  it.each([
    ['without a machine', {}],
    ['with a machine, unsaved work and recent jobs', {
      machine: machine(),
      version: '1.4.0',
      recovery: [{ id: 'r1', name: 'Brackets', modified: '2026-03-02T10:00:00Z', path: '/tmp/a.json' }],
      recent: [{ path: '/jobs/g.torvane', name: 'Gussets', opened: '2026-03-02T10:00:00Z', exists: true }],
    }],
  ])('is the start screen as it draws its first lines, %s', (_, state) => {
    useAppStore.setState(state);
    // Inside the providers the root gives it.
    const { container } = render(
      <LucideProvider strokeWidth={iconStroke}>
        <TooltipProvider>
          <StartScreen />
        </TooltipProvider>
      </LucideProvider>,
    );
    expect(markup(frame.firstElementChild!)).toBe(markup(firstLines(container.firstElementChild!)));
  });
});
