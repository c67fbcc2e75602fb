// The hosted service's model list, offered for the built-in provider when the service is up.

import { signal, type Signal } from '@preact/signals';
import { apiUrl } from './config';
import { PROVIDERS, type ModelOption, type ProviderId } from './providers';
import { requestService } from './serviceRequest';

export interface ServerModel {
  id: string;
  name: string;
  /** Upstream provider: "gemini" or another. */
  provider: string;
}

interface StatusAnswer {
  fallbackEnabled?: unknown;
  models?: unknown;
}

function isServerModel(x: unknown): x is ServerModel {
  const m = x as Partial<ServerModel> | null;
  return typeof m?.id === 'string' && typeof m.name === 'string';
}

export class ServerModelList {
  readonly serverModels: Signal<ServerModel[]> = signal([]);
  readonly serverAvailable: Signal<boolean> = signal(false);
  readonly isLoading: Signal<boolean> = signal(true);

  private started: Promise<void> | undefined;

  /** Fetches the list once; later calls return the same pending or finished fetch. */
  start(): Promise<void> {
    this.started ??= this.load();
    return this.started;
  }

  private async load(): Promise<void> {
    try {
      const base = apiUrl();
      if (!base) return;
      // Bounded like every hosted request: a stalled service must not leave the list loading for ever.
      const reply = await requestService(`${base}/translate/status`, {
        method: 'GET',
        headers: { 'Content-Type': 'application/json' },
      });
      if (!reply.ok) return;
      const answer = reply.body as StatusAnswer | null;
      const models = Array.isArray(answer?.models) ? answer.models.filter(isServerModel) : [];
      if (answer?.fallbackEnabled === true && models.length > 0) {
        this.serverModels.value = models.map((m) => ({ id: m.id, name: m.name, provider: String(m.provider ?? '') }));
        this.serverAvailable.value = true;
      }
    } catch {
      console.warn('[ServerModels] Server not available');
    } finally {
      this.isLoading.value = false;
    }
  }
}

/** The models the settings window offers for a provider, in display order. */
export function modelChoices(
  provider: ProviderId,
  serverAvailable: boolean,
  serverModels: readonly ServerModel[],
): ModelOption[] {
  if (provider === 'builtin' && serverAvailable && serverModels.length > 0) {
    return serverModels.map((m) => ({
      id: m.id,
      name: `${m.name} (${m.provider === 'gemini' ? 'Gemini' : 'Groq'})`,
      free: true,
    }));
  }
  return PROVIDERS[provider].models.map((m) => ({ ...m }));
}

/** A model's label in the model choice: free models carry a check mark. */
export function modelLabel(option: ModelOption): string {
  return option.free ? `${option.name} ✓` : option.name;
}
