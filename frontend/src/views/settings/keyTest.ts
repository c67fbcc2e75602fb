// Tries the API key the user types with a tiny request once the typing has paused, so the key
// field can turn green or red.

import { computed, effect, signal, untracked, type ReadonlySignal } from '@preact/signals';
import { translateText, type TranslationRequest, type TranslationResult } from '../../engine/translate';
import { PROVIDERS } from '../../engine/providers';
import { messageOf } from '../../errors';
import { currentApiKey, type AppState } from '../../state/appState';

export type KeyTestStatus = 'idle' | 'testing' | 'valid' | 'invalid';

/** Shorter texts are still being typed (or pasted in part); no provider's key is this short. */
export const MIN_TESTED_KEY_LENGTH = 10;
/** Quiet time after the last change: one request for a typed key, not one per character. */
export const KEY_TEST_DELAY_MS = 1500;

/** The smallest real request: a word every model translates. */
const TEST_REQUEST = { text: 'Hi', sourceLang: 'en', targetLang: 'id' } as const;

export type Translate = (request: TranslationRequest) => Promise<TranslationResult>;

export class KeyTest {
  private readonly testStatus = signal<KeyTestStatus>('idle');
  private stopWatching: (() => void) | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private disposed = false;

  constructor(
    private readonly state: AppState,
    private readonly translate: Translate = translateText,
  ) {}

  get status(): ReadonlySignal<KeyTestStatus> {
    return this.testStatus;
  }

  /** Watches the key, provider and model from now on; returns the function that stops it. */
  start(): () => void {
    this.disposed = false;
    const settings = this.state.settings;
    // Each a computed of a plain value: other settings changes leave a pending test alone.
    const key = computed(() => currentApiKey(settings.value));
    const provider = computed(() => settings.value.provider);
    const model = computed(() => settings.value.model);
    const customBaseURL = computed(() => settings.value.customBaseURL);
    this.stopWatching = effect(() => {
      const inputs = { apiKey: key.value, provider: provider.value, model: model.value, customBaseURL: customBaseURL.value };
      untracked(() => this.restart(inputs.apiKey, inputs.provider, inputs.model, inputs.customBaseURL));
    });
    return () => this.stop();
  }

  private stop(): void {
    this.disposed = true;
    this.stopWatching?.();
    this.stopWatching = null;
    this.cancelTimer();
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private restart(apiKey: string | null, provider: TranslationRequest['provider'], model: string, customBaseURL: string): void {
    this.cancelTimer();
    this.testStatus.value = 'idle';
    // The built-in provider never uses a key of the user's, so there is nothing to try.
    if (PROVIDERS[provider].builtinKey) return;
    const custom = PROVIDERS[provider].configuredEndpoint === true;
    if (custom) {
      // The user's own server: address, model and the optional key are tried together.
      if (!customBaseURL.trim() || !model.trim()) return;
    } else if (!apiKey || apiKey.length < MIN_TESTED_KEY_LENGTH) {
      return;
    }
    const request = { ...TEST_REQUEST, apiKey: apiKey ?? '', provider, model, ...(custom ? { customBaseURL } : {}) };
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.run(request);
    }, KEY_TEST_DELAY_MS);
  }

  /** A request once sent is not withdrawn: its outcome is shown whenever it arrives. */
  private async run(request: TranslationRequest): Promise<void> {
    this.testStatus.value = 'testing';
    try {
      await this.translate(request);
    } catch (error) {
      if (this.disposed) return;
      this.testStatus.value = 'invalid';
      console.error('[API Test] Invalid:', messageOf(error));
      return;
    }
    if (this.disposed) return;
    this.testStatus.value = 'valid';
    console.info('[API Test] Valid!');
  }
}
