// The model list of the user's own server, offered beside the free-text model field while that
// server is the provider. Fetched again whenever its address or key settles on a new value.

import { computed, effect, signal, untracked } from '@preact/signals';
import { allowCustomEndpoint } from '../../bridge/webAccess';
import { fetchCustomModels, type EndpointAccess } from '../../engine/customEndpoint';
import { PROVIDERS } from '../../engine/providers';
import { messageOf } from '../../errors';
import { currentApiKey, type AppState } from '../../state/appState';

/** Quiet time after the last keystroke in the address or key field: one request per typed value. */
export const MODEL_LIST_DELAY_MS = 800;

export type ModelListStatus = 'idle' | 'loading' | 'loaded' | 'unavailable';

export type FetchModels = (baseURL: string, apiKey: string, signal: AbortSignal) => Promise<string[]>;

const defaultFetch =
  (allow: EndpointAccess): FetchModels =>
  (baseURL, apiKey, signal) =>
    fetchCustomModels(baseURL, apiKey, allow, signal);

export class CustomModelList {
  readonly models = signal<string[]>([]);
  readonly status = signal<ModelListStatus>('idle');
  /** Why the list is unavailable, for the line under the field. */
  readonly problem = signal<string | null>(null);
  private timer: ReturnType<typeof setTimeout> | null = null;
  private pending: AbortController | null = null;
  private stopWatching: (() => void) | null = null;

  constructor(
    private readonly state: AppState,
    private readonly fetchModels: FetchModels = defaultFetch(allowCustomEndpoint),
  ) {}


  /** Watches provider, address and key from now on; returns the function that stops it. */
  start(): () => void {
    const settings = this.state.settings;
    const custom = computed(() => PROVIDERS[settings.value.provider]?.configuredEndpoint === true);
    const base = computed(() => settings.value.customBaseURL.trim());
    const key = computed(() => (custom.value ? currentApiKey(settings.value) ?? '' : ''));
    this.stopWatching = effect(() => {
      const inputs = { custom: custom.value, base: base.value, key: key.value };
      untracked(() => this.schedule(inputs.custom, inputs.base, inputs.key));
    });
    return () => {
      this.stopWatching?.();
      this.stopWatching = null;
      this.cancel();
    };
  }

  private cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.pending?.abort();
    this.pending = null;
  }

  private schedule(custom: boolean, base: string, key: string): void {
    this.cancel();
    this.models.value = [];
    this.problem.value = null;
    this.status.value = 'idle';
    if (!custom || !base) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.load(base, key);
    }, MODEL_LIST_DELAY_MS);
  }

  private async load(base: string, key: string): Promise<void> {
    const controller = new AbortController();
    this.pending = controller;
    this.status.value = 'loading';
    try {
      const models = await this.fetchModels(base, key, controller.signal);
      if (controller.signal.aborted) return;
      this.models.value = models;
      this.status.value = 'loaded';
      console.info('[ServerModels] Custom server models:', models.length);
    } catch (error) {
      if (controller.signal.aborted) return;
      const message = messageOf(error);
      this.problem.value = message;
      this.status.value = 'unavailable';
      console.warn('[ServerModels] Custom server model list not available:', message);
    } finally {
      if (this.pending === controller) this.pending = null;
    }
  }
}
