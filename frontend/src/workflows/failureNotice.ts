// What the user is told when a run fails: a title naming the run, and the reason in plain
// words with, where the user can act, what to do.

import { PROVIDERS, type ProviderId } from '../engine/providers';
import { CANCELLED, NO_API_KEY } from './runMessages';

/** A run of a shortcut (replace, popup, enhance), or the settings window's translation of the clipboard. */
export type RunKind = 'replace' | 'popup' | 'enhance' | 'clipboard';

export interface FailureNotice {
  title: string;
  body: string;
}

/** The provider as the user knows it: its name without the remark in brackets ("Groq", not "Groq (Free & Fast)"). */
export function providerLabel(provider: ProviderId): string {
  const name = PROVIDERS[provider]?.name ?? provider;
  return name.replace(/\s*\([^)]*\)\s*$/, '').trim() || name;
}

/** The notification for a run that ended with `message`; null when the user ended it (Cancel). */
export function failureNotice(kind: RunKind, message: string, provider: ProviderId): FailureNotice | null {
  if (message === CANCELLED) return null;
  const title = kind === 'enhance' ? 'Verbastra: the prompt was not improved' : 'Verbastra: the translation failed';
  if (message === NO_API_KEY) return { title, body: `No API key for ${providerLabel(provider)}: set it in Settings` };
  return { title, body: message };
}
