// One chat-completions request through the provider's client, with its failures turned into the
// messages the workflows show. Pages load this module on first use (see translate.ts).

import { APIConnectionError, APIConnectionTimeoutError, APIError, APIUserAbortError } from 'openai';
import { messageOf } from '../errors';
import { createClient } from './client';
import { notChatCompletionsMessage, unreachableMessage } from './customEndpoint';
import type { ProviderId } from './providers';

export interface CompletionCall {
  apiKey: string;
  provider: ProviderId;
  /** The user's own server (provider "custom"); the catalogue providers use their fixed address. */
  baseURL?: string;
  model: string;
  messages: { role: 'system' | 'user'; content: string }[];
  temperature: number;
  maxTokens: number;
  signal?: AbortSignal;
}

export interface FailureWording {
  /** The run kind's message for a cancel. */
  cancelled: string;
  providerName: string;
}

/** The service's answer as it came; throws an Error whose message is meant for the user. */
export async function requestCompletion(call: CompletionCall, wording: FailureWording): Promise<unknown> {
  const client = createClient(call.apiKey, call.provider, call.baseURL);
  try {
    return await abortable(
      client.chat.completions.create(
        { model: call.model, messages: call.messages, temperature: call.temperature, max_tokens: call.maxTokens },
        { signal: call.signal },
      ),
      call.signal,
    );
  } catch (err) {
    throw new Error(describeClientFailure(err, wording, call.signal, call.baseURL));
  }
}

function describeClientFailure(
  err: unknown,
  { cancelled, providerName }: FailureWording,
  signal: AbortSignal | undefined,
  customBase: string | undefined,
): string {
  if (err instanceof APIUserAbortError || (err as { name?: unknown } | null)?.name === 'AbortError') {
    return cancelled;
  }
  if (signal?.aborted) return cancelled;
  if (customBase !== undefined) {
    // The user's own server is often simply not started: say so instead of "Connection error.".
    if (err instanceof APIConnectionError && !(err instanceof APIConnectionTimeoutError)) {
      return unreachableMessage(customBase, err.cause ?? err);
    }
    if (!(err instanceof APIError)) return notChatCompletionsMessage(customBase);
  }
  if (err instanceof APIError) {
    if (err.status === 401) return 'Invalid API key';
    if (err.status === 429) return 'Rate limit exceeded. Please try again later.';
    if (err.status === 500) return `${providerName} server error. Please try again.`;
    return `API error: ${err.message}`;
  }
  // The client could not make sense of the answer at all (for instance a body that claims to
  // be JSON but is not): still the provider's fault, reported the same way.
  return `API error: ${messageOf(err)}`;
}

/**
 * Settles as soon as the signal fires. The client itself only notices a cancel between
 * attempts after its back-off pause, which can last seconds; the user should not wait for it.
 */
function abortable<T>(work: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return work;
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(new APIUserAbortError());
    if (signal.aborted) {
      onAbort();
    } else {
      signal.addEventListener('abort', onAbort, { once: true });
    }
    work.then(
      (value) => {
        signal.removeEventListener('abort', onAbort);
        resolve(value);
      },
      (err: unknown) => {
        signal.removeEventListener('abort', onAbort);
        reject(err);
      },
    );
  });
}
