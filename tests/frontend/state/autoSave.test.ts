import { effect } from '@preact/signals';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppState, DEFAULT_SETTINGS } from '../../../frontend/src/state/appState';
import { AutoSave, type SaveStatus } from '../../../frontend/src/state/autoSave';
import { SettingsSync } from '../../../frontend/src/state/settingsSync';
import { FakeBackEnd, captureConsole, withFakeStore } from './fakes';

let backEnd: FakeBackEnd;
let store: ReturnType<typeof withFakeStore>;
let log: ReturnType<typeof captureConsole>;
let autoSave: AutoSave | undefined;

function setsOfSettings() {
  return backEnd.calls.filter((c) => c.cmd === 'plugin:store|set');
}

function watchStatus(a: AutoSave): SaveStatus[] {
  const seen: SaveStatus[] = [];
  effect(() => void seen.push(a.status.value));
  return seen;
}

/** A page whose restore has finished, with auto-save started afterwards. */
async function restoredPage(stored?: Record<string, unknown>) {
  if (stored) store.data.set('settings', stored);
  const state = new AppState();
  const sync = new SettingsSync(state);
  await sync.restore();
  autoSave = new AutoSave(state, sync);
  return { state, sync, autoSave };
}

beforeEach(() => {
  vi.useFakeTimers();
  backEnd = new FakeBackEnd().install();
  store = withFakeStore(backEnd);
  log = captureConsole();
});

afterEach(() => {
  autoSave?.dispose();
  autoSave = undefined;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('auto-save', () => {
  it('a first start without a file leaves a file with the defaults', async () => {
    await restoredPage();
    await vi.advanceTimersByTimeAsync(499);
    expect(store.disk.saved).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(store.disk.saved).toEqual({ settings: DEFAULT_SETTINGS });
  });

  it('three quick changes make one save of the last values, logged with keys masked', async () => {
    const { state } = await restoredPage();
    await vi.advanceTimersByTimeAsync(600); // the start-up save
    const before = setsOfSettings().length;
    log.lines.length = 0;

    state.setProvider('openai');
    await vi.advanceTimersByTimeAsync(200);
    state.setApiKey('sk-typed-secret');
    await vi.advanceTimersByTimeAsync(200);
    state.setTargetLang('de');
    await vi.advanceTimersByTimeAsync(499);
    expect(setsOfSettings()).toHaveLength(before);
    await vi.advanceTimersByTimeAsync(1);

    expect(setsOfSettings()).toHaveLength(before + 1);
    expect(store.disk.saved!.settings).toMatchObject({ provider: 'openai', targetLang: 'de' });
    const saving = log.lines.filter((l) => l.text === '[Settings] Saving settings:');
    expect(saving).toHaveLength(1);
    expect(saving[0].args[0]).toMatchObject({ apiKeys: '***' });
    expect(log.dump()).not.toContain('sk-typed-secret');
  });

  it('changes that are not settings save nothing', async () => {
    const { state } = await restoredPage();
    await vi.advanceTimersByTimeAsync(600);
    const before = setsOfSettings().length;
    state.setTranslating(true);
    state.setTranslationStatus('translating');
    await vi.advanceTimersByTimeAsync(2000);
    expect(setsOfSettings()).toHaveLength(before);
  });

  it('saves nothing before the restore has finished, then saves the restored values', async () => {
    store.data.set('settings', { targetLang: 'ko', apiKeys: { openai: 'sk-x' } });
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    backEnd.on('plugin:store|get', async (args) => {
      await held;
      return store.get(args);
    });

    const state = new AppState();
    const sync = new SettingsSync(state);
    const restoring = sync.restore();
    autoSave = new AutoSave(state, sync);
    state.setSoundEnabled(false); // a change while the restore is still out
    await vi.advanceTimersByTimeAsync(3000);
    expect(setsOfSettings()).toHaveLength(0);

    release();
    await restoring;
    await vi.advanceTimersByTimeAsync(500);
    expect(setsOfSettings()).toHaveLength(1);
    expect(store.disk.saved!.settings).toMatchObject({ targetLang: 'ko', apiKeys: { openai: 'sk-x' } });
  });

  it('after a failed read the defaults never replace the file, but a user change is saved', async () => {
    store.data.set('settings', { targetLang: 'ko' });
    backEnd.fail('plugin:store|get', 'store unreadable');
    const { state } = await restoredPage();
    await vi.advanceTimersByTimeAsync(3000);
    expect(setsOfSettings()).toHaveLength(0);

    state.setTargetLang('fr');
    await vi.advanceTimersByTimeAsync(500);
    expect(store.disk.saved!.settings).toMatchObject({ targetLang: 'fr' });
  });

  it('status goes idle → saving → saved → idle after 1500 ms', async () => {
    const { autoSave: a } = await restoredPage();
    const seen = watchStatus(a);
    await vi.advanceTimersByTimeAsync(500);
    expect(seen).toEqual(['idle', 'saving', 'saved']);
    expect(log.texts()).toContain('[AutoSave] Settings saved');
    await vi.advanceTimersByTimeAsync(1499);
    expect(a.status.value).toBe('saved');
    await vi.advanceTimersByTimeAsync(1);
    expect(seen).toEqual(['idle', 'saving', 'saved', 'idle']);
  });

  it('a failed save goes back to idle at once, logs, and the next change tries again', async () => {
    const { state, autoSave: a } = await restoredPage();
    backEnd.fail('plugin:store|save', 'disk full');
    const seen = watchStatus(a);
    await vi.advanceTimersByTimeAsync(500);
    expect(seen).toEqual(['idle', 'saving', 'idle']);
    const failed = log.lines.find((l) => l.text === '[AutoSave] Failed:');
    expect(failed?.args).toEqual(['disk full']);
    expect(log.texts()).not.toContain('[AutoSave] Settings saved');

    // No retry on its own.
    const attempts = setsOfSettings().length;
    await vi.advanceTimersByTimeAsync(5000);
    expect(setsOfSettings()).toHaveLength(attempts);

    backEnd.heal('plugin:store|save');
    state.setSoundEnabled(false);
    await vi.advanceTimersByTimeAsync(500);
    expect(store.disk.saved!.settings).toMatchObject({ soundEnabled: false });
    expect(a.status.value).toBe('saved');
  });

  it('flush writes a pending change at once', async () => {
    const { state, autoSave: a } = await restoredPage();
    await vi.advanceTimersByTimeAsync(600);
    state.setAutoStart(true);
    await a.flush();
    expect(store.disk.saved!.settings).toMatchObject({ autoStart: true });
  });
});
