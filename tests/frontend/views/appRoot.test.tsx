import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type Transport } from '../../../frontend/src/bridge/transport';
import { AppState } from '../../../frontend/src/state/appState';
import { AppRoot } from '../../../frontend/src/views/AppRoot';
import { FakeBackEnd, captureConsole, withFakeStore } from '../state/fakes';
import { FakeEngine, installDesktop, recordRun } from '../workflows/fakeDesktop';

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

function startPage(hash: string, stored: Record<string, unknown> = {}) {
  const backEnd = new FakeBackEnd();
  previousTransport = setTransport(backEnd);
  const desk = installDesktop(backEnd);
  const { listeners, shortcuts } = desk;
  const store = withFakeStore(backEnd, stored);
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
    ['its button', (_: ReturnType<typeof startPage>) => fireEvent.click(screen.getByRole('button', { name: 'Cancel (Esc)' }))],
    ['Escape in its page', () => fireEvent.keyDown(window, { key: 'Escape' })],
    ['Escape pressed anywhere', (page: ReturnType<typeof startPage>) => page.shortcuts.send('Escape', 'Pressed')],
  ])("the loading window's cancel by %s cancels the run under way", async (_how, cancel) => {
    const page = startPage('#/loading');
    const { shortcuts, engine, log, run, desk, state } = page;
    await vi.advanceTimersByTimeAsync(0);
    engine.held = true;
    shortcuts.send('CommandOrControl+Alt+T', 'Pressed');
    // Long enough for the cancel button to show.
    await vi.advanceTimersByTimeAsync(2500);
    expect(engine.requests).toHaveLength(1);

    cancel(page);
    await vi.advanceTimersByTimeAsync(1000);
    expect(log.texts()).toContain('[App] Cancel event received');
    expect(log.texts()).toContain('[Translate] Cancelled by user');
    expect(run.errors).toEqual(['Cancelled']);
    expect(desk.sounds).toEqual(['start']);
    expect(desk.pasted).toEqual([]);
    expect(state.run.value).toMatchObject({ isTranslating: false, translationStatus: 'idle', abortController: null });
    expect(shortcuts.registered.has('Escape')).toBe(false);
    expect(screen.getByRole('main').textContent).toContain('Error');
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

  it('a window other than the settings window follows each save: once the settings window closes, its shortcut and language are the new ones', async () => {
    const backEnd = new FakeBackEnd();
    previousTransport = setTransport(backEnd);
    const desk = installDesktop(backEnd);
    withFakeStore(backEnd, { settings: { targetLang: 'de' } });
    const log = captureConsole();
    const engine = new FakeEngine();
    const loadingState = new AppState();
    const settingsState = new AppState();
    render(<AppRoot hash="#/loading" state={loadingState} workflowDeps={{ engine }} />);
    const settings = render(<AppRoot hash="" state={settingsState} workflowDeps={{ engine }} />);
    await vi.advanceTimersByTimeAsync(0);
    expect(loadingState.settings.value.targetLang).toBe('de');

    settingsState.setTargetLang('fr');
    settingsState.setShortcut('Control+Alt+K');
    await vi.advanceTimersByTimeAsync(1000); // the save, then the other window reading it
    expect(log.texts()).toContain('[Settings] Saved in the settings window: reading them again');
    expect(loadingState.settings.value).toMatchObject({ targetLang: 'fr', shortcut: 'Control+Alt+K' });

    settings.unmount();
    desk.shortcuts.send('Control+Alt+K', 'Pressed');
    await vi.advanceTimersByTimeAsync(3000);
    expect(engine.requests.map((request) => request.targetLang)).toEqual(['fr']);
  });
});
