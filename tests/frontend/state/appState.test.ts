import { effect } from '@preact/signals';
import { describe, expect, it } from 'vitest';
import { AppState, DEFAULT_SETTINGS, type RunState, type Settings } from '../../../frontend/src/state/appState';

interface Case {
  name: string;
  setup?: (s: AppState) => void;
  act: (s: AppState) => void;
  settings?: Partial<Settings>;
  run?: Partial<RunState>;
}

// Shared by the reset row, which checks that the handle survives.
const handle = new AbortController();
const record = { original: 'Hallo', translated: 'Hello', sourceLang: 'de', targetLang: 'en' };

const cases: Case[] = [
  {
    name: 'setApiKey fills only the current provider slot',
    setup: (s) => {
      s.setProvider('openai');
      s.setApiKey('sk-openai');
      s.setProvider('gemini');
    },
    act: (s) => s.setApiKey('AIza-gem'),
    settings: { apiKeys: { builtin: null, openai: 'sk-openai', openrouter: null, groq: null, gemini: 'AIza-gem', custom: null } },
  },
  {
    name: 'setProvider selects the default model in the same step',
    setup: (s) => s.setModel('something-else'),
    act: (s) => s.setProvider('openrouter'),
    settings: { provider: 'openrouter', model: 'meta-llama/llama-3.3-70b-instruct:free' },
  },
  { name: 'setModel', act: (s) => s.setModel('gpt-4o'), settings: { model: 'gpt-4o' } },
  {
    name: 'switching to the custom provider selects the model typed for it',
    setup: (s) => {
      s.setCustomModel('qwen2.5');
      s.setCustomBaseURL('http://localhost:11434/v1');
    },
    act: (s) => s.setProvider('custom'),
    settings: { provider: 'custom', model: 'qwen2.5', customModel: 'qwen2.5', customBaseURL: 'http://localhost:11434/v1' },
  },
  {
    name: 'setModel while the custom provider is chosen also remembers it as the custom model',
    setup: (s) => s.setProvider('custom'),
    act: (s) => s.setModel('llama3.2'),
    settings: { provider: 'custom', model: 'llama3.2', customModel: 'llama3.2' },
  },
  {
    name: 'setCustomModel while a hosted provider is chosen leaves its model alone',
    setup: (s) => s.setProvider('groq'),
    act: (s) => s.setCustomModel('phi3'),
    settings: { provider: 'groq', model: 'llama-3.3-70b-versatile', customModel: 'phi3' },
  },
  { name: 'setShortcut', act: (s) => s.setShortcut('Control+Shift+F5'), settings: { shortcut: 'Control+Shift+F5' } },
  { name: 'setPopupShortcut', act: (s) => s.setPopupShortcut('Alt+Q'), settings: { popupShortcut: 'Alt+Q' } },
  { name: 'setSourceLang', act: (s) => s.setSourceLang('de'), settings: { sourceLang: 'de' } },
  { name: 'setTargetLang', act: (s) => s.setTargetLang('ja'), settings: { targetLang: 'ja' } },
  { name: 'setAutoStart', act: (s) => s.setAutoStart(true), settings: { autoStart: true } },
  { name: 'setEnhanceEnabled', act: (s) => s.setEnhanceEnabled(true), settings: { enhanceEnabled: true } },
  { name: 'setEnhanceShortcut', act: (s) => s.setEnhanceShortcut('Alt+E'), settings: { enhanceShortcut: 'Alt+E' } },
  { name: 'setSoundEnabled', act: (s) => s.setSoundEnabled(false), settings: { soundEnabled: false } },
  { name: 'setLoadingEnabled', act: (s) => s.setLoadingEnabled(false), settings: { loadingEnabled: false } },
  { name: 'setRestoreClipboard', act: (s) => s.setRestoreClipboard(true), settings: { restoreClipboard: true } },
  {
    name: 'swapLanguages exchanges a concrete source and the target',
    setup: (s) => s.setSourceLang('de'),
    act: (s) => s.swapLanguages(),
    settings: { sourceLang: 'en', targetLang: 'de' },
  },
  { name: 'setTranslating', act: (s) => s.setTranslating(true), run: { isTranslating: true } },
  { name: 'setEnhancing', act: (s) => s.setEnhancing(true), run: { isEnhancing: true } },
  {
    name: 'setTranslationStatus',
    act: (s) => s.setTranslationStatus('pasting'),
    run: { translationStatus: 'pasting' },
  },
  { name: 'setTranslation', act: (s) => s.setTranslation(record), run: { currentTranslation: record } },
  {
    name: 'setError also sets the status to error',
    act: (s) => s.setError('Invalid API key'),
    run: { error: 'Invalid API key', translationStatus: 'error' },
  },
  {
    name: 'reset clears the run flags but keeps the result and the handle',
    setup: (s) => {
      s.setTranslating(true);
      s.setEnhancing(true);
      s.setTranslation(record);
      s.setAbortController(handle);
      s.setError('boom');
    },
    act: (s) => s.reset(),
    run: {
      isTranslating: false,
      isEnhancing: false,
      translationStatus: 'idle',
      error: null,
      currentTranslation: record,
      abortController: handle,
    },
  },
  {
    name: 'cancelTranslation with a handle ends the run as Cancelled',
    setup: (s) => {
      s.setAbortController(new AbortController());
      s.setTranslating(true);
      s.setEnhancing(true);
      s.setTranslationStatus('translating');
    },
    act: (s) => s.cancelTranslation(),
    run: { abortController: null, isTranslating: false, isEnhancing: false, translationStatus: 'idle', error: 'Cancelled' },
  },
];

describe('AppState operations', () => {
  it.each(cases)('$name', ({ setup, act, settings, run }) => {
    const state = new AppState();
    setup?.(state);
    const settingsBefore = state.settings.value;
    const runBefore = state.run.value;
    let settingsNotes = 0;
    let runNotes = 0;
    effect(() => void (state.settings.value, settingsNotes++));
    effect(() => void (state.run.value, runNotes++));

    act(state);

    expect(state.settings.value).toEqual({ ...settingsBefore, ...settings });
    expect(state.run.value).toEqual({ ...runBefore, ...run });
    // One step per operation: each touched signal notifies once (the effect's first run counts 1).
    expect(settingsNotes).toBe(settings ? 2 : 1);
    expect(runNotes).toBe(run ? 2 : 1);
  });

  it('starts from the defaults with every key slot empty', () => {
    const state = new AppState();
    expect(state.settings.value).toEqual(DEFAULT_SETTINGS);
    expect(state.settings.value.model).toBe('llama-3.3-70b-versatile');
    expect(state.run.value).toEqual({
      isTranslating: false,
      isEnhancing: false,
      translationStatus: 'idle',
      currentTranslation: null,
      error: null,
      abortController: null,
    });
  });

  it('keeps separate instances and the defaults independent', () => {
    const a = new AppState();
    const b = new AppState();
    a.setApiKey('k');
    expect(b.settings.value.apiKeys.builtin).toBeNull();
    expect(DEFAULT_SETTINGS.apiKeys.builtin).toBeNull();
  });

  it.each([
    ['swapLanguages with an automatic source', (s: AppState) => s.swapLanguages()],
    ['cancelTranslation without a handle', (s: AppState) => s.cancelTranslation()],
  ])('%s changes nothing', (_name, act) => {
    const state = new AppState();
    state.setError('earlier failure');
    const settings = state.settings.value;
    const run = state.run.value;
    act(state);
    expect(state.settings.value).toBe(settings);
    expect(state.run.value).toBe(run);
  });

  it('cancelTranslation fires the signal before the state says Cancelled', () => {
    const state = new AppState();
    const controller = new AbortController();
    state.setAbortController(controller);
    let errorSeenByListener: string | null | undefined;
    controller.signal.addEventListener('abort', () => (errorSeenByListener = state.run.value.error));
    state.cancelTranslation();
    expect(controller.signal.aborted).toBe(true);
    expect(errorSeenByListener).toBeNull();
    expect(state.run.value.error).toBe('Cancelled');
  });

  it('currentApiKey follows the provider', () => {
    const state = new AppState();
    state.setProvider('groq');
    state.setApiKey('gsk_1');
    expect(state.currentApiKey()).toBe('gsk_1');
    state.setProvider('openai');
    expect(state.currentApiKey()).toBeNull();
  });

  it('refuses a provider outside the catalogue without touching the state', () => {
    const state = new AppState();
    const before = state.settings.value;
    expect(() => state.setProvider('mistral' as never)).toThrow('Unknown provider: mistral');
    expect(state.settings.value).toBe(before);
  });
});
