// One chat-completions request through the provider's client, with its failures turned into the
// messages the workflows show. Pages load this module on first use (see translate.ts).

import OpenAI, { APIConnectionError, APIConnectionTimeoutError, APIError, APIUserAbortError } from 'openai';
import type { ChatCompletionChunk, ChatCompletionCreateParamsNonStreaming } from 'openai/resources/chat/completions';
import { Stream } from 'openai/streaming';
import { RunCancelled, messageOf } from '../errors';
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

/** The answer so far, trimmed as the whole answer will be; called each time it grows. */
export type AnswerSoFar = (text: string) => void;

/**
 * The service's answer as it came; throws an Error whose message is meant for the user, a
 * RunCancelled when the call was cancelled. With `onText` the answer is asked for as a stream and
 * `onText` follows it as it arrives; the result then has the shape of a whole answer, so callers
 * read both alike.
 */
export async function requestCompletion(call: CompletionCall, wording: FailureWording, onText?: AnswerSoFar): Promise<unknown> {
  const client = createClient(call.apiKey, call.provider, call.baseURL, onText !== undefined);
  const body = { model: call.model, messages: call.messages, temperature: call.temperature, max_tokens: call.maxTokens };
  try {
    return await abortable(
      onText
        ? streamedCompletion(client, body, call.signal, onText)
        : client.chat.completions.create(body, { signal: call.signal }),
      call.signal,
    );
  } catch (err) {
    if (isCancel(err, call.signal)) throw new RunCancelled(wording.cancelled);
    throw new Error(describeClientFailure(err, wording, call.baseURL));
  }
}

/** A streamed answer that ended before it was complete; the message says why. */
class AnswerBrokeOff extends Error {}

function brokeOff(reason: string): AnswerBrokeOff {
  return new AnswerBrokeOff(`The answer broke off: ${reason}`);
}

function isEventStream(response: Response): boolean {
  return (response.headers.get('content-type') ?? '').split(';')[0].trim().toLowerCase() === 'text/event-stream';
}

async function streamedCompletion(
  client: OpenAI,
  body: Omit<ChatCompletionCreateParamsNonStreaming, 'stream'>,
  signal: AbortSignal | undefined,
  onText: AnswerSoFar,
): Promise<unknown> {
  // The client's retries and status errors apply up to the headers; the body is read here.
  const response = await client.chat.completions.create({ ...body, stream: true }, { signal }).asResponse();
  if (!isEventStream(response)) {
    // A server that ignores `stream` answers in one piece, read as the client reads any answer.
    const text = await response.text();
    const mediaType = (response.headers.get('content-type') ?? '').split(';')[0];
    return mediaType.includes('json') ? (JSON.parse(text) as unknown) : text;
  }
  let text = '';
  let shown = '';
  let finished = false;
  let chatChunks = false;
  try {
    for await (const chunk of Stream.fromSSEResponse<ChatCompletionChunk>(response, new AbortController())) {
      if (!Array.isArray(chunk?.choices)) continue;
      chatChunks = true;
      const choice = chunk.choices[0];
      const piece = choice?.delta?.content;
      if (typeof piece === 'string' && piece) {
        text += piece;
        const trimmed = text.trim();
        if (trimmed && trimmed !== shown) {
          shown = trimmed;
          onText(shown);
        }
      }
      if (choice?.finish_reason) finished = true;
    }
  } catch (err) {
    if (signal?.aborted) throw new APIUserAbortError();
    throw brokeOff(err instanceof APIError ? err.message : messageOf(err));
  }
  // The client ends a stream quietly when its body was aborted.
  if (signal?.aborted) throw new APIUserAbortError();
  // Something else than chat chunks: the caller says the address is wrong.
  if (!chatChunks) return {};
  if (!finished) throw brokeOff('the connection ended before the answer was complete');
  return { choices: [{ message: { role: 'assistant', content: text } }] };
}

/** The request was given up: by the caller's signal, or by an abort the client or fetch reports. */
function isCancel(err: unknown, signal: AbortSignal | undefined): boolean {
  if (err instanceof APIUserAbortError || (err as { name?: unknown } | null)?.name === 'AbortError') return true;
  return signal?.aborted === true;
}

function describeClientFailure(err: unknown, { providerName }: FailureWording, customBase: string | undefined): string {
  if (err instanceof AnswerBrokeOff) return err.message;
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
