import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppEvent } from '../../../frontend/src/bridge/event';
import { setTransport, type Channel, type Transport } from '../../../frontend/src/bridge/transport';
import { AppState } from '../../../frontend/src/state/appState';
import { AppRoot } from '../../../frontend/src/views/AppRoot';
import { FakeBackEnd, FakeShortcuts, captureConsole, withFakeStore } from '../state/fakes';
import { FakeEngine, installDesktop, recordRun, type Desktop } from './fakeDesktop';

let previousTransport: Transport;

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  window.location.hash = '';
  vi.useRealTimers();
  vi.restoreAllMocks();
  setTransport(previousTransport);
});

/** The event facility: every emit reaches every listener of that name, the sender's included. */
function installEvents(backEnd: FakeBackEnd, desk: Desktop) {
  const listeners = new Map<number, { event: string; channel: Channel<AppEvent<unknown>> }>();
  let nextId = 1;
  backEnd
    .on('plugin:event|listen', (args) => {
      const id = nextId++;
      listeners.set(id, { event: args.event as string, channel: args.handler as Channel<AppEvent<unknown>> });
      return id;
    })
    .on('plugin:event|unlisten', (args) => {
      listeners.delete(args.eventId as number);
      return null;
    })
    .on('plugin:event|emit', (args) => {
      desk.events.push({ event: args.event as string, payload: args.payload });
      for (const { event, channel } of [...listeners.values()]) {
        if (event === args.event) channel.onmessage({ event, id: 0, payload: args.payload });
      }
      return null;
    });
  return listeners;
}

function startPage(hash: string, stored: Record<string, unknown> = {}) {
  const backEnd = new FakeBackEnd();
  previousTransport = setTransport(backEnd);
  const desk = installDesktop(backEnd);
  const listeners = installEvents(backEnd, desk);
  const store = withFakeStore(backEnd, stored);
  const shortcuts = new FakeShortcuts(backEnd);
  const log = captureConsole();
  const engine = new FakeEngine();
  const state = new AppState();
  const run = recordRun(state);
  window.location.hash = hash;
  const view = render(<AppRoot state={state} workflowDeps={{ engine }} />);
  return { backEnd, desk, listeners, store, shortcuts, log, engine, state, run, view };
}

describe('AppRoot', () => {
  it.each([
    ['', 'settings'],
    ['#/popup', 'popup'],
    ['#/loading', 'loading'],
    ['#/popup/', 'settings'],
    ['#/Loading', 'settings'],
    ['#/somewhere', 'settings'],
  ])('hash "%s" draws the %s view', (hash, route) => {
    const { view } = startPage(hash);
    expect(view.container.querySelector('main')?.dataset.route).toBe(route);
  });

  it('restores the saved settings and binds the saved shortcuts to their workflows', async () => {
    const { shortcuts, desk } = startPage('#/popup', {
      settings: { shortcut: 'Control+Alt+X', enhanceEnabled: true, enhanceShortcut: 'Control+Alt+Y' },
    });
    await vi.advanceTimersByTimeAsync(0);
    expect([...shortcuts.registered.keys()].sort()).toEqual(['CommandOrControl+Alt+P', 'Control+Alt+X', 'Control+Alt+Y']);

    shortcuts.send('Control+Alt+Y', 'Pressed');
    await vi.advanceTimersByTimeAsync(3000);
    shortcuts.send('Control+Alt+X', 'Pressed');
    await vi.advanceTimersByTimeAsync(3000);
    shortcuts.send('CommandOrControl+Alt+P', 'Pressed');
    await vi.advanceTimersByTimeAsync(1000);
    const selection = 'The quick brown fox jumps over the lazy dog, twice and again.';
    expect(desk.pasted).toEqual([`Clear prompt: ${selection}`, `EN: ${selection}`]);
    expect(desk.events.filter((e) => e.event === 'translation-result')).toHaveLength(1);
  });

  it.each([
    ['', true],
    ['#/popup', false],
    ['#/loading', false],
  ])('with hash "%s" writes the settings file: %s', async (hash, writes) => {
    const { backEnd, state } = startPage(hash, { settings: { targetLang: 'de' } });
    await vi.advanceTimersByTimeAsync(0);
    state.setSoundEnabled(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(state.settings.value.targetLang).toBe('de');
    expect(backEnd.commands('plugin:store|save').length > 0).toBe(writes);
  });

  it.each([
    ['its button', () => fireEvent.click(screen.getByRole('button', { name: 'Cancel (Esc)' }))],
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
  ])("the loading window's cancel by %s cancels the run under way", async (_how, cancel) => {
    const { shortcuts, engine, log, run, desk, state } = startPage('#/loading');
    await vi.advanceTimersByTimeAsync(0);
    engine.held = true;
    shortcuts.send('CommandOrControl+Alt+T', 'Pressed');
    await vi.advanceTimersByTimeAsync(500);
    expect(engine.requests).toHaveLength(1);

    cancel();
    await vi.advanceTimersByTimeAsync(1000);
    expect(log.texts()).toContain('[App] Cancel event received');
    expect(log.texts()).toContain('[Translate] Cancelled by user');
    expect(run.errors).toEqual(['Cancelled']);
    expect(desk.sounds).toEqual(['start']);
    expect(desk.pasted).toEqual([]);
    expect(state.run.value).toMatchObject({ isTranslating: false, translationStatus: 'idle', abortController: null });
  });

  it('a cancel with no run under way changes nothing, and unmounting stops listening', async () => {
    const { backEnd, log, state, listeners, view } = startPage('');
    await vi.advanceTimersByTimeAsync(0);
    const before = state.run.value;
    await backEnd.invoke('plugin:event|emit', { event: 'translation-cancel', payload: null });
    expect(log.texts()).toContain('[App] Cancel event received');
    expect(state.run.value).toBe(before);

    expect([...listeners.values()].map((l) => l.event).sort()).toEqual([
      'translation-cancel',
      'translation-run',
      'translation-run-query',
    ]);
    view.unmount();
    await vi.advanceTimersByTimeAsync(100);
    expect(listeners.size).toBe(0);
  });
});
