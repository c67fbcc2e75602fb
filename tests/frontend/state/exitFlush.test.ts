import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppState } from '../../../frontend/src/state/appState';
import { AutoSave } from '../../../frontend/src/state/autoSave';
import { BEFORE_EXIT_HOOK, offerFlushBeforeExit } from '../../../frontend/src/state/exitFlush';
import { SettingsSync } from '../../../frontend/src/state/settingsSync';
import { FakeBackEnd, captureConsole, withFakeStore } from './fakes';

let store: ReturnType<typeof withFakeStore>;
let autoSave: AutoSave | undefined;

beforeEach(() => {
  vi.useFakeTimers();
  store = withFakeStore(new FakeBackEnd().install());
  captureConsole();
});

afterEach(() => {
  autoSave?.dispose();
  autoSave = undefined;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('flush before exit', () => {
  it('the hook the back end calls writes a change still inside the save delay, and is withdrawn', async () => {
    const state = new AppState();
    const sync = new SettingsSync(state);
    await sync.restore();
    autoSave = new AutoSave(state, sync);
    const withdraw = offerFlushBeforeExit(autoSave);

    state.setTargetLang('ja');
    await vi.advanceTimersByTimeAsync(100); // well inside the delay: nothing written yet
    expect(store.disk.saved).toBeNull();
    await window[BEFORE_EXIT_HOOK]!();
    expect(store.disk.saved).toMatchObject({ settings: { targetLang: 'ja' } });

    withdraw();
    expect(window[BEFORE_EXIT_HOOK]).toBeUndefined();
  });
});
