import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppState, DEFAULT_SETTINGS, type Settings } from '../../../frontend/src/state/appState';
import { SettingsSync, restoreStatus } from '../../../frontend/src/state/settingsSync';
import { FakeBackEnd, captureConsole, withFakeStore } from './fakes';

const noKeys = DEFAULT_SETTINGS.apiKeys;

async function restoreFrom(stored: Record<string, unknown> | undefined) {
  const backEnd = new FakeBackEnd().install();
  const store = withFakeStore(backEnd, stored === undefined ? {} : { settings: stored });
  const log = captureConsole();
  const state = new AppState();
  const sync = new SettingsSync(state);
  await sync.restore();
  return { backEnd, store, log, state, sync };
}

afterEach(() => vi.restoreAllMocks());

describe('restore', () => {
  const fixtures: { name: string; stored: Record<string, unknown>; expected: Partial<Settings> }[] = [
    {
      name: 'provider, model and that provider key',
      stored: { provider: 'openai', model: 'gpt-4o', apiKeys: { ...noKeys, openai: 'sk-real' } },
      expected: { provider: 'openai', model: 'gpt-4o', apiKeys: { ...noKeys, openai: 'sk-real' } },
    },
    {
      name: 'a provider without a model gets its default model',
      stored: { provider: 'gemini' },
      expected: { provider: 'gemini', model: 'gemini-2.0-flash' },
    },
    {
      name: 'legacy key with a provider lands in that provider slot',
      stored: { provider: 'groq', apiKey: 'gsk_legacy' },
      expected: { provider: 'groq', model: 'llama-3.3-70b-versatile', apiKeys: { ...noKeys, groq: 'gsk_legacy' } },
    },
    {
      name: 'legacy key without a provider lands in the builtin slot',
      stored: { apiKey: 'legacy' },
      expected: { apiKeys: { ...noKeys, builtin: 'legacy' } },
    },
    {
      name: 'per-provider keys win over a legacy key; empty and foreign slots are skipped',
      stored: { apiKeys: { openai: '', groq: 'gsk_1', mistral: 'x', gemini: null }, apiKey: 'ignored' },
      expected: { apiKeys: { ...noKeys, groq: 'gsk_1' } },
    },
    {
      name: 'false values are restored, empty texts keep the defaults',
      stored: {
        soundEnabled: false,
        loadingEnabled: false,
        autoStart: false,
        enhanceEnabled: false,
        shortcut: '',
        popupShortcut: '',
        sourceLang: '',
        targetLang: '',
        enhanceShortcut: '',
        model: '',
        provider: '',
      },
      expected: { soundEnabled: false, loadingEnabled: false },
    },
    {
      name: 'every other field',
      stored: {
        shortcut: 'Control+Shift+F5',
        popupShortcut: 'Alt+P',
        sourceLang: 'de',
        targetLang: 'ja',
        autoStart: true,
        enhanceEnabled: true,
        enhanceShortcut: 'Alt+E',
        restoreClipboard: true,
        notifyOnFailure: false,
      },
      expected: {
        shortcut: 'Control+Shift+F5',
        popupShortcut: 'Alt+P',
        sourceLang: 'de',
        targetLang: 'ja',
        autoStart: true,
        enhanceEnabled: true,
        enhanceShortcut: 'Alt+E',
        restoreClipboard: true,
        notifyOnFailure: false,
      },
    },
    {
      name: "the user's own server: provider, address, model and its optional key",
      stored: {
        provider: 'custom',
        model: 'llama3.2:3b',
        customBaseURL: 'http://localhost:11434/v1',
        customModel: 'llama3.2:3b',
        apiKeys: { ...noKeys, custom: 'local-secret', groq: 'gsk_1' },
        targetLang: 'de',
      },
      expected: {
        provider: 'custom',
        model: 'llama3.2:3b',
        customBaseURL: 'http://localhost:11434/v1',
        customModel: 'llama3.2:3b',
        apiKeys: { ...noKeys, custom: 'local-secret', groq: 'gsk_1' },
        targetLang: 'de',
      },
    },
    {
      name: 'a custom model stays remembered while a hosted provider is chosen',
      stored: { provider: 'openai', model: 'gpt-4o', customBaseURL: 'http://127.0.0.1:8080/v1', customModel: 'qwen2.5' },
      expected: { provider: 'openai', model: 'gpt-4o', customBaseURL: 'http://127.0.0.1:8080/v1', customModel: 'qwen2.5' },
    },
    {
      name: 'values of the wrong type are ignored',
      stored: { soundEnabled: 'no', shortcut: 42, apiKeys: 'sk-flat', customBaseURL: 7, customModel: null, restoreClipboard: 'yes', notifyOnFailure: 'off' },
      expected: {},
    },
  ];

  it.each(fixtures)('$name', async ({ stored, expected }) => {
    const { state, log } = await restoreFrom(stored);
    expect(state.settings.value).toEqual({ ...DEFAULT_SETTINGS, ...expected });
    expect(restoreStatus(state).value).toBe('restored');
    expect(log.lines.filter((l) => l.level !== 'info')).toEqual([]);
  });

  it('saved shortcuts that would take a key from typing fall back to their defaults, each with a console line', async () => {
    const { state, log } = await restoreFrom({
      shortcut: 'A',
      popupShortcut: 'Control+Alt+Delete',
      enhanceShortcut: 'Shift+space',
      enhanceEnabled: true,
    });
    expect(state.settings.value).toMatchObject({
      shortcut: DEFAULT_SETTINGS.shortcut,
      popupShortcut: DEFAULT_SETTINGS.popupShortcut,
      enhanceShortcut: DEFAULT_SETTINGS.enhanceShortcut,
      enhanceEnabled: true,
    });
    expect(log.lines.filter((l) => l.level === 'warn').map((l) => l.text)).toEqual([
      '[Settings] Refused saved shortcut A (it needs Control, Alt or Super: without one it would take the key from what you type); using CommandOrControl+Alt+T instead',
      '[Settings] Refused saved shortcut Control+Alt+Delete (Control+Alt+Delete belongs to the system); using CommandOrControl+Alt+P instead',
      '[Settings] Refused saved shortcut Shift+space (it needs Control, Alt or Super: without one it would take the key from what you type); using CommandOrControl+Alt+E instead',
    ]);
  });

  it('a saved function key alone and a combination with a modifier are kept', async () => {
    const { state, log } = await restoreFrom({ shortcut: 'F9', popupShortcut: 'Super+Shift+P' });
    expect(state.settings.value).toMatchObject({ shortcut: 'F9', popupShortcut: 'Super+Shift+P' });
    expect(log.lines.filter((l) => l.level === 'warn')).toEqual([]);
  });

  it('read again after the settings window saved, it takes the new values and drops a removed key', async () => {
    const { store, state, sync } = await restoreFrom({ targetLang: 'de', apiKeys: { ...noKeys, openai: 'sk-old', groq: 'gsk-kept' } });
    store.data.set('settings', { targetLang: 'fr', customBaseURL: '', apiKeys: { ...noKeys, groq: 'gsk-kept' } });
    await sync.restore();
    expect(state.settings.value).toMatchObject({ targetLang: 'fr', apiKeys: { ...noKeys, groq: 'gsk-kept' } });
  });

  it('a first start without a file keeps the defaults and says so', async () => {
    const { state, log } = await restoreFrom(undefined);
    expect(state.settings.value).toEqual(DEFAULT_SETTINGS);
    expect(log.texts()).toEqual([
      '[Settings] Loading settings from storage...',
      '[Settings] Loaded:',
      '[Settings] No saved settings found',
    ]);
    expect(restoreStatus(state).value).toBe('restored');
  });

  it('logs the steps in order with every key masked', async () => {
    const { log } = await restoreFrom({ provider: 'openai', apiKeys: { openai: 'sk-secret-1' }, apiKey: 'sk-secret-2' });
    expect(log.texts()).toEqual([
      '[Settings] Loading settings from storage...',
      '[Settings] Loaded:',
      '[Settings] Loading API keys per provider',
    ]);
    expect(log.lines[1].args).toEqual([{ provider: 'openai', apiKeys: '***', apiKey: '***' }]);
    expect(log.dump()).not.toContain('sk-secret');
  });

  it('a stored provider outside the catalogue keeps the default provider and restores the rest', async () => {
    const { state, log, sync, store } = await restoreFrom({
      provider: 'mistral',
      model: 'mistral-large',
      apiKeys: { ...noKeys, openai: 'sk-keep', groq: 'gsk_keep' },
      targetLang: 'fr',
      soundEnabled: false,
    });
    expect(state.settings.value).toEqual({
      ...DEFAULT_SETTINGS,
      apiKeys: { ...noKeys, openai: 'sk-keep', groq: 'gsk_keep' },
      targetLang: 'fr',
      soundEnabled: false,
    });
    const warning = log.lines.find((l) => l.level === 'warn');
    expect(warning?.text).toContain('[Settings] Unknown provider');
    expect(warning?.args).toEqual(['mistral']);
    expect(restoreStatus(state).value).toBe('restored');

    // The next save keeps the user's keys.
    await sync.save();
    const saved = store.data.get('settings') as Settings;
    expect(saved.apiKeys).toEqual({ ...noKeys, openai: 'sk-keep', groq: 'gsk_keep' });
    expect(saved.provider).toBe('builtin');
  });

  it('an unreadable store is logged, keeps the defaults and marks the restore as failed', async () => {
    const backEnd = new FakeBackEnd().install();
    withFakeStore(backEnd);
    backEnd.fail('plugin:store|get', 'disk on fire');
    const log = captureConsole();
    const state = new AppState();
    await new SettingsSync(state).restore();
    expect(log.lines.map((l) => [l.level, l.text])).toEqual([
      ['info', '[Settings] Loading settings from storage...'],
      ['error', 'Failed to load settings:'],
      ['info', '[Settings] Loaded:'],
      ['info', '[Settings] No saved settings found'],
    ]);
    expect(log.lines[1].args).toEqual(['disk on fire']);
    expect(state.settings.value).toEqual(DEFAULT_SETTINGS);
    expect(restoreStatus(state).value).toBe('failed');

    // A later restore that reads the file (the settings view's own) completes the page's restore.
    backEnd.heal('plugin:store|get');
    await new SettingsSync(state).restore();
    expect(restoreStatus(state).value).toBe('restored');
  });

  it('a stored value that is not an object counts as no settings', async () => {
    const { state, log } = await restoreFrom('just text' as never);
    expect(state.settings.value).toEqual(DEFAULT_SETTINGS);
    expect(log.texts()).toContain('[Settings] No saved settings found');
  });
});

describe('save', () => {
  let backEnd: FakeBackEnd;
  let store: ReturnType<typeof withFakeStore>;

  beforeEach(() => {
    backEnd = new FakeBackEnd().install();
    store = withFakeStore(backEnd);
  });

  it('writes every member, then the file, and logs them with keys masked', async () => {
    const log = captureConsole();
    const state = new AppState();
    state.setProvider('openai');
    state.setApiKey('sk-very-secret');
    await new SettingsSync(state).save();

    expect(backEnd.commands('plugin:store|').slice(-2)).toEqual(['plugin:store|set', 'plugin:store|save']);
    expect(store.disk.saved).toEqual({ settings: state.settings.value });
    expect(Object.keys(store.disk.saved!.settings as object).sort()).toEqual(Object.keys(DEFAULT_SETTINGS).sort());
    expect(log.texts()).toEqual(['[Settings] Saving settings:', '[Settings] Saved successfully']);
    expect(log.lines[0].args).toEqual([{ ...state.settings.value, apiKeys: '***' }]);
    expect(log.dump()).not.toContain('sk-very-secret');
  });

  it('a file from before the custom provider and the clipboard restore keeps every value and gains only their defaults', async () => {
    const older = {
      apiKeys: { builtin: null, openai: 'sk-old', openrouter: null, groq: 'gsk_old', gemini: null },
      provider: 'groq',
      model: 'mixtral-8x7b-32768',
      shortcut: 'Alt+F1',
      popupShortcut: 'Alt+F2',
      sourceLang: 'de',
      targetLang: 'fr',
      autoStart: true,
      enhanceEnabled: true,
      enhanceShortcut: 'Alt+F3',
      soundEnabled: false,
      loadingEnabled: false,
    };
    const { store, sync } = await restoreFrom(older);
    await sync.save();
    expect(store.disk.saved!.settings).toEqual({
      ...older,
      apiKeys: { ...older.apiKeys, custom: null },
      customBaseURL: '',
      customModel: '',
      restoreClipboard: false,
      // A file from before the switch: the failure notification is on.
      notifyOnFailure: true,
    });
  });

  it('a file with the custom members is written back as it was read', async () => {
    const current = {
      ...DEFAULT_SETTINGS,
      apiKeys: { ...noKeys, custom: 'local-secret' },
      provider: 'custom',
      model: 'phi3',
      customBaseURL: 'https://gateway.example.com/v1',
      customModel: 'phi3',
    };
    const { store, sync } = await restoreFrom(current);
    await sync.save();
    expect(store.disk.saved!.settings).toEqual(current);
  });

  it('a server address with credentials from an older file is neither logged nor written back', async () => {
    const { state, sync, store, log } = await restoreFrom({
      ...DEFAULT_SETTINGS,
      provider: 'custom',
      customBaseURL: 'https://user:tok3n-91@gateway.example.com/v1',
    });
    expect(state.settings.value.customBaseURL).toBe('https://gateway.example.com/v1');
    expect(log.lines.some((l) => l.level === 'warn' && l.text.includes('API key field'))).toBe(true);
    await sync.save();
    expect((store.disk.saved!.settings as Settings).customBaseURL).toBe('https://gateway.example.com/v1');

    // However the address reached the state, the file and the log never get the token.
    state.setCustomBaseURL('http://me:tok3n-91@localhost:11434/v1');
    await sync.save();
    expect((store.disk.saved!.settings as Settings).customBaseURL).toBe('http://localhost:11434/v1');
    expect(JSON.stringify(store.disk.saved)).not.toContain('tok3n');
    expect(log.dump()).not.toContain('tok3n');
  });

  it('a legacy file is written back with apiKeys and without apiKey', async () => {
    store.data.set('settings', { provider: 'groq', apiKey: 'gsk_legacy' });
    captureConsole();
    const state = new AppState();
    const sync = new SettingsSync(state);
    await sync.restore();
    await sync.save();
    const saved = store.disk.saved!.settings as Record<string, unknown>;
    expect(saved.apiKeys).toEqual({ ...noKeys, groq: 'gsk_legacy' });
    expect(saved).not.toHaveProperty('apiKey');
  });

  it('a failed write is logged and passed on', async () => {
    const log = captureConsole();
    backEnd.fail('plugin:store|save', 'read-only file system');
    await expect(new SettingsSync(new AppState()).save()).rejects.toBe('read-only file system');
    expect(log.lines.map((l) => [l.level, l.text])).toEqual([
      ['info', '[Settings] Saving settings:'],
      ['error', 'Failed to save settings:'],
    ]);
  });
});

it('opens the settings file once per page, and again only after a failed open', async () => {
  vi.resetModules();
  const transport = await import('../../../frontend/src/bridge/transport');
  const { SettingsSync: FreshSync } = await import('../../../frontend/src/state/settingsSync');
  const { AppState: FreshState } = await import('../../../frontend/src/state/appState');
  const backEnd = new FakeBackEnd();
  withFakeStore(backEnd, { settings: { targetLang: 'de' } });
  transport.setTransport(backEnd);
  captureConsole();

  backEnd.fail('plugin:store|load', 'no data folder');
  const sync = new FreshSync(new FreshState());
  await sync.restore();
  backEnd.heal('plugin:store|load');
  await sync.restore();
  await sync.save();
  await sync.save();

  const loads = backEnd.calls.filter((c) => c.cmd === 'plugin:store|load');
  expect(loads).toHaveLength(2);
  expect(loads[1].args).toEqual({ path: 'settings.json' });
});
