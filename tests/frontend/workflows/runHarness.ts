// A page's workflows on the fake desktop, for the tests of the runs: the real bridge modules over
// the fake transport, a scripted engine, fake timers, and readers of what the run did.

import { afterEach, beforeEach, vi } from 'vitest';
import { setTransport, type Transport } from '../../../frontend/src/bridge/transport';
import { AppState, type Settings } from '../../../frontend/src/state/appState';
import { Workflows } from '../../../frontend/src/workflows/workflows';
import { FakeBackEnd, captureConsole } from '../state/fakes';
import { FakeEngine, installDesktop, recordRun, type Desktop } from './fakeDesktop';

export const CLIP = 'plugin:clipboard-manager|';
export const SELECTION = 'The quick brown fox jumps over the lazy dog, twice and again.';

let previousTransport: Transport | null = null;

/** Fake timers for every test of the file; the transport a test replaced is put back after it. */
export function setUpRunTests(): void {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    if (previousTransport) setTransport(previousTransport);
    previousTransport = null;
  });
}

/** Puts `backEnd` in the transport's place until the test ends. */
export function installBackEnd(backEnd: FakeBackEnd): void {
  previousTransport ??= setTransport(backEnd);
}

export function setup(options: { settings?: Partial<Settings>; desktop?: Partial<Desktop> } = {}) {
  const backEnd = new FakeBackEnd();
  installBackEnd(backEnd);
  const desk = installDesktop(backEnd, options.desktop);
  const log = captureConsole();
  const state = new AppState();
  if (options.settings) state.settings.value = { ...state.settings.value, ...options.settings };
  const engine = new FakeEngine();
  const workflows = new Workflows(state, { engine });
  const run = recordRun(state);
  return { backEnd, desk, log, state, engine, workflows, run };
}

export type Setup = ReturnType<typeof setup>;

/** Lets a run go through its waits, stopping short of the delayed reset. */
export async function settle(ms = 1000): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
}

export function logged(log: Setup['log'], text: string) {
  return log.lines.filter((line) => line.text === text);
}

/** The commands that act on the desktop, without the bookkeeping of shortcuts and listeners. */
export function desktopCommands(backEnd: Setup['backEnd']): string[] {
  return backEnd
    .commands()
    .filter((cmd) => !cmd.startsWith('plugin:global-shortcut|') && cmd !== 'plugin:event|listen' && cmd !== 'plugin:event|unlisten');
}

export function loadingStatuses(desk: Desktop) {
  return desk.events.filter((e) => e.event === 'loading-status').map((e) => e.payload);
}
