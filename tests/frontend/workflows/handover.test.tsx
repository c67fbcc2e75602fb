import { cleanup, render, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emit, listen } from '../../../frontend/src/bridge/event';
import { setTransport, type Transport } from '../../../frontend/src/bridge/transport';
import { AppState, type TranslationRecord } from '../../../frontend/src/state/appState';
import { AppRoot } from '../../../frontend/src/views/AppRoot';
import { PopupHandover } from '../../../frontend/src/workflows/popupHandover';
import { RESET_AFTER_DONE_MS } from '../../../frontend/src/workflows/runReset';
import { FakeBackEnd, captureConsole, withFakeStore } from '../state/fakes';
import { FakeEngine, installDesktop, type Desktop } from './fakeDesktop';

/** How long a new window's page takes to start: well past the run's 300 ms wait. */
const PAGE_START_MS = 800;

let previousTransport: Transport;

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  setTransport(previousTransport);
});

function install(onWindow?: (command: string) => void) {
  const backEnd = new FakeBackEnd();
  previousTransport = setTransport(backEnd);
  const desk = installDesktop(backEnd, {}, onWindow);
  withFakeStore(backEnd);
  const log = captureConsole();
  return { backEnd, desk, log };
}

function results(desk: Desktop) {
  return desk.events.filter((e) => e.event === 'translation-result').map((e) => e.payload);
}

async function advanceUntil(condition: () => boolean, stepMs = 10, limitMs = 10_000): Promise<void> {
  for (let waited = 0; !condition(); waited += stepMs) {
    if (waited > limitMs) throw new Error('condition not reached');
    await vi.advanceTimersByTimeAsync(stepMs);
  }
}

describe('popup hand-over between windows', () => {
  it('the first run after start shows its record in a popup window that it creates; a later run replaces it 300 ms after showing', async () => {
    const engine = new FakeEngine();
    let popup: ReturnType<typeof render> | null = null;
    // The back end creates the popup window on the first "show_popup"; its page starts a while later.
    const { desk } = install((command) => {
      if (command === 'show_popup' && !popup) {
        setTimeout(() => (popup = render(<AppRoot hash="#/popup" state={new AppState()} workflowDeps={{ engine }} />)), PAGE_START_MS);
      }
    });
    render(<AppRoot hash="" state={new AppState()} workflowDeps={{ engine }} />);
    await vi.advanceTimersByTimeAsync(0);

    desk.shortcuts.send('CommandOrControl+Alt+P', 'Pressed');
    await advanceUntil(() => popup !== null);
    const view = () => within(popup!.container);
    await advanceUntil(() => view().queryByText('Translated') !== null);
    const first = 'The quick brown fox jumps over the lazy dog, twice and again.';
    expect(view().getByText(first)).toBeTruthy();
    expect(view().getByText(`EN: ${first}`)).toBeTruthy();
    expect(view().getByText('Auto-detect → English')).toBeTruthy();

    await vi.advanceTimersByTimeAsync(3000);
    desk.selection = 'a second selection';
    desk.shortcuts.send('CommandOrControl+Alt+P', 'Pressed');
    await advanceUntil(() => desk.windows.filter((w) => w === 'show_popup').length === 2, 1);
    expect(view().getByText(`EN: ${first}`)).toBeTruthy();
    await vi.advanceTimersByTimeAsync(300);
    expect(view().getByText('EN: a second selection')).toBeTruthy();
    expect(view().queryByText(`EN: ${first}`)).toBeNull();
  });

  it('a popup that cannot be shown sends no record, and a popup page starting later is not given it', async () => {
    const { backEnd, desk } = install();
    backEnd.fail('show_popup', 'Failed to create window');
    const render_ = render(<AppRoot hash="" state={new AppState()} workflowDeps={{ engine: new FakeEngine() }} />);
    await vi.advanceTimersByTimeAsync(0);
    desk.shortcuts.send('CommandOrControl+Alt+P', 'Pressed');
    await vi.advanceTimersByTimeAsync(2000);
    expect(desk.sounds).toEqual(['start', 'error']);
    await emit('popup-ready');
    expect(results(desk)).toEqual([]);
    render_.unmount();
  });
});

describe('loading window created by a run', () => {
  it('is told the run\'s kind once its page listens, and how the run ended', async () => {
    const engine = new FakeEngine();
    engine.held = true;
    let loading: ReturnType<typeof render> | null = null;
    const { desk } = install((command) => {
      if (command === 'show_loading' && !loading) {
        setTimeout(() => (loading = render(<AppRoot hash="#/loading" state={new AppState()} workflowDeps={{ engine }} />)), PAGE_START_MS);
      }
    });
    const settings = new AppState();
    settings.settings.value = { ...settings.settings.value, enhanceEnabled: true };
    render(<AppRoot hash="" state={settings} workflowDeps={{ engine }} />);
    await vi.advanceTimersByTimeAsync(0);

    desk.shortcuts.send('CommandOrControl+Alt+E', 'Pressed');
    await advanceUntil(() => loading !== null);
    await vi.advanceTimersByTimeAsync(0);
    const label = () => loading!.container.querySelector('.loading-label')!.textContent;
    expect(label()).toMatch(/^Enhancing/);

    engine.release();
    await vi.advanceTimersByTimeAsync(1000);
    expect(desk.pasted).toHaveLength(1);
    expect(label()).toBe('Done!');
    // Between runs a starting page is told nothing.
    desk.events.length = 0;
    await emit('loading-ready');
    expect(desk.events.filter((e) => e.event === 'loading-status')).toEqual([]);
  });
});

describe('loading window after a success', () => {
  it('starts no run while the finished run still shows "Done!", and the next press after that runs', async () => {
    const engine = new FakeEngine();
    engine.held = true;
    let loading: ReturnType<typeof render> | null = null;
    const { desk } = install((command) => {
      if (command === 'show_loading' && !loading) {
        setTimeout(() => (loading = render(<AppRoot hash="#/loading" state={new AppState()} workflowDeps={{ engine }} />)), PAGE_START_MS);
      }
    });
    render(<AppRoot hash="" state={new AppState()} workflowDeps={{ engine }} />);
    await vi.advanceTimersByTimeAsync(0);

    desk.shortcuts.send('CommandOrControl+Alt+T', 'Pressed');
    await advanceUntil(() => loading !== null);
    await vi.advanceTimersByTimeAsync(0);
    engine.release();
    await advanceUntil(() => desk.pasted.length === 1);

    // The loading page, created during the run, now holds the shortcuts: a press in the
    // finished run's last moments must not start a second run there.
    await vi.advanceTimersByTimeAsync(RESET_AFTER_DONE_MS / 2);
    desk.shortcuts.send('CommandOrControl+Alt+T', 'Pressed');
    await vi.advanceTimersByTimeAsync(RESET_AFTER_DONE_MS / 4);
    expect(engine.requests).toHaveLength(1);
    expect(desk.pasted).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(RESET_AFTER_DONE_MS);
    desk.shortcuts.send('CommandOrControl+Alt+T', 'Pressed');
    await advanceUntil(() => desk.pasted.length === 2);
    expect(engine.requests).toHaveLength(2);
  });
});

describe('PopupHandover', () => {
  const older: TranslationRecord = { original: 'eins', translated: 'one', sourceLang: 'de', targetLang: 'en' };
  const newer: TranslationRecord = { original: 'deux', translated: 'two', sourceLang: 'fr', targetLang: 'en' };

  it('answers a starting popup with the newest record of all windows only', async () => {
    const { desk } = install();
    const settingsWindow = new PopupHandover();
    const loadingWindow = new PopupHandover();
    await settingsWindow.offer(older);
    await emit('translation-result', older);
    // A later popup run in another window.
    await loadingWindow.offer(newer);
    await emit('translation-result', newer);
    desk.events.length = 0;

    await emit('popup-ready');
    expect(results(desk)).toEqual([newer]);
  });

  it('keeps offering its record after sending it, and not after taking it back', async () => {
    const { desk } = install();
    const handover = new PopupHandover();
    const shown: unknown[] = [];
    await listen('translation-result', (event) => shown.push(event.payload));
    await handover.offer(older);
    await emit('translation-result', older);
    await emit('popup-ready');
    expect(shown).toEqual([older, older]);

    handover.withdraw(older);
    await emit('popup-ready');
    expect(results(desk)).toHaveLength(2);
  });
});
