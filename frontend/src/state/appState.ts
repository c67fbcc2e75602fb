// The observable state of one page instance: the user's persistent settings and the run under way.
// Every operation replaces the whole value of one signal in one step, so a subscriber sees each
// change exactly once and never a half-applied one.

import { signal, type Signal } from '@preact/signals';
import { DEFAULT_PROVIDER, PROVIDER_IDS, PROVIDERS, isProviderId, type ProviderId } from '../engine/providers';
import { AUTO_DETECT } from '../engine/languages';

export type RunStatus = 'idle' | 'copying' | 'translating' | 'pasting' | 'done' | 'error';

export interface TranslationRecord {
  original: string;
  translated: string;
  sourceLang: string;
  targetLang: string;
}

/** One key slot per catalogue provider. The "builtin" slot is never used for requests. */
export type ApiKeys = Record<ProviderId, string | null>;

export interface Settings {
  apiKeys: ApiKeys;
  provider: ProviderId;
  model: string;
  shortcut: string;
  popupShortcut: string;
  sourceLang: string;
  targetLang: string;
  autoStart: boolean;
  enhanceEnabled: boolean;
  enhanceShortcut: string;
  soundEnabled: boolean;
  loadingEnabled: boolean;
  /** Base address of the user's own OpenAI-compatible server (provider "custom"). */
  customBaseURL: string;
  /** Model identifier on that server; `model` follows it while "custom" is the provider. */
  customModel: string;
  /** After a replacement has been pasted, the clipboard gets back the text it held before the run. */
  restoreClipboard: boolean;
  /** A run that fails says why in a desktop notification. */
  notifyOnFailure: boolean;
}

export interface RunState {
  isTranslating: boolean;
  isEnhancing: boolean;
  translationStatus: RunStatus;
  currentTranslation: TranslationRecord | null;
  error: string | null;
  abortController: AbortController | null;
}

function emptyApiKeys(): ApiKeys {
  return Object.fromEntries(PROVIDER_IDS.map((id) => [id, null])) as ApiKeys;
}

export const DEFAULT_SETTINGS: Readonly<Settings> = Object.freeze({
  apiKeys: Object.freeze(emptyApiKeys()),
  provider: DEFAULT_PROVIDER,
  model: PROVIDERS[DEFAULT_PROVIDER].defaultModel,
  shortcut: 'CommandOrControl+Alt+T',
  popupShortcut: 'CommandOrControl+Alt+P',
  sourceLang: AUTO_DETECT,
  targetLang: 'en',
  autoStart: false,
  enhanceEnabled: false,
  enhanceShortcut: 'CommandOrControl+Alt+E',
  soundEnabled: true,
  loadingEnabled: true,
  customBaseURL: '',
  customModel: '',
  restoreClipboard: false,
  notifyOnFailure: true,
});

export const INITIAL_RUN_STATE: Readonly<RunState> = Object.freeze({
  isTranslating: false,
  isEnhancing: false,
  translationStatus: 'idle',
  currentTranslation: null,
  error: null,
  abortController: null,
});

/** The user's key for the provider the settings select, or null when that slot is empty. */
export function currentApiKey(settings: Settings): string | null {
  return settings.apiKeys[settings.provider] ?? null;
}

export class AppState {
  readonly settings: Signal<Settings> = signal<Settings>({ ...DEFAULT_SETTINGS, apiKeys: emptyApiKeys() });
  readonly run: Signal<RunState> = signal<RunState>({ ...INITIAL_RUN_STATE });

  /** The key for the current provider (see `currentApiKey`). */
  currentApiKey(): string | null {
    return currentApiKey(this.settings.value);
  }

  private patchSettings(patch: Partial<Settings>): void {
    this.settings.value = { ...this.settings.value, ...patch };
  }

  private patchRun(patch: Partial<RunState>): void {
    this.run.value = { ...this.run.value, ...patch };
  }

  /** Puts the key into the slot of the current provider; the other slots stay. */
  setApiKey(key: string | null): void {
    const s = this.settings.value;
    this.patchSettings({ apiKeys: { ...s.apiKeys, [s.provider]: key } });
  }

  /** Puts a key into one named slot, whichever provider is current (used when settings are restored). */
  setApiKeyFor(provider: ProviderId, key: string | null): void {
    if (!isProviderId(provider)) throw new Error(`Unknown provider: ${String(provider)}`);
    this.patchSettings({ apiKeys: { ...this.settings.value.apiKeys, [provider]: key } });
  }

  /** Switches provider and, in the same step, selects that provider's default model. */
  setProvider(provider: ProviderId): void {
    // A provider outside the catalogue has no model and no key slot; refusing it keeps the state usable.
    if (!isProviderId(provider)) throw new Error(`Unknown provider: ${String(provider)}`);
    // The user's own server has no catalogue model: its model is the one the user typed for it.
    const model = PROVIDERS[provider].configuredEndpoint ? this.settings.value.customModel : PROVIDERS[provider].defaultModel;
    this.patchSettings({ provider, model });
  }

  setModel(model: string): void {
    const custom = PROVIDERS[this.settings.value.provider]?.configuredEndpoint === true;
    this.patchSettings(custom ? { model, customModel: model } : { model });
  }

  setCustomBaseURL(customBaseURL: string): void {
    this.patchSettings({ customBaseURL });
  }

  /** Remembers the model for the user's own server; while it is the provider, requests use it at once. */
  setCustomModel(customModel: string): void {
    const custom = PROVIDERS[this.settings.value.provider]?.configuredEndpoint === true;
    this.patchSettings(custom ? { customModel, model: customModel } : { customModel });
  }

  setShortcut(shortcut: string): void {
    this.patchSettings({ shortcut });
  }

  setPopupShortcut(popupShortcut: string): void {
    this.patchSettings({ popupShortcut });
  }

  setSourceLang(sourceLang: string): void {
    this.patchSettings({ sourceLang });
  }

  setTargetLang(targetLang: string): void {
    this.patchSettings({ targetLang });
  }

  setAutoStart(autoStart: boolean): void {
    this.patchSettings({ autoStart });
  }

  setEnhanceEnabled(enhanceEnabled: boolean): void {
    this.patchSettings({ enhanceEnabled });
  }

  setEnhanceShortcut(enhanceShortcut: string): void {
    this.patchSettings({ enhanceShortcut });
  }

  setSoundEnabled(soundEnabled: boolean): void {
    this.patchSettings({ soundEnabled });
  }

  setLoadingEnabled(loadingEnabled: boolean): void {
    this.patchSettings({ loadingEnabled });
  }

  setRestoreClipboard(restoreClipboard: boolean): void {
    this.patchSettings({ restoreClipboard });
  }

  setNotifyOnFailure(notifyOnFailure: boolean): void {
    this.patchSettings({ notifyOnFailure });
  }

  /** Exchanges source and target; "auto" cannot become a target, so then nothing happens. */
  swapLanguages(): void {
    const { sourceLang, targetLang } = this.settings.value;
    if (sourceLang === AUTO_DETECT) return;
    this.patchSettings({ sourceLang: targetLang, targetLang: sourceLang });
  }

  setTranslating(isTranslating: boolean): void {
    this.patchRun({ isTranslating });
  }

  setEnhancing(isEnhancing: boolean): void {
    this.patchRun({ isEnhancing });
  }

  setTranslationStatus(translationStatus: RunStatus): void {
    this.patchRun({ translationStatus });
  }

  setTranslation(currentTranslation: TranslationRecord | null): void {
    this.patchRun({ currentTranslation });
  }

  setError(error: string | null): void {
    this.patchRun({ error, translationStatus: 'error' });
  }

  /** Ends a run: the last result and the cancellation handle stay. */
  reset(): void {
    this.patchRun({ isTranslating: false, isEnhancing: false, translationStatus: 'idle', error: null });
  }

  setAbortController(abortController: AbortController | null): void {
    this.patchRun({ abortController });
  }

  /** Cancels the run under way, if it has a handle: the request sees the abort before the state changes. */
  cancelTranslation(): void {
    const controller = this.run.value.abortController;
    if (!controller) return;
    controller.abort();
    this.patchRun({
      abortController: null,
      isTranslating: false,
      isEnhancing: false,
      translationStatus: 'idle',
      error: 'Cancelled',
    });
  }
}
