// Chat-completions client for one provider. Built afresh for every call so that a changed
// key or provider never leaks into the next request.

import OpenAI from 'openai';
import { fetchBounded, fetchStreaming } from './boundedFetch';
import { APP_CONFIG, providerBaseURL } from './config';
import type { ProviderId } from './providers';

/** One attempt may take this long before the client gives up on it (long answers are slow). */
export const REQUEST_TIMEOUT_MS = 600_000;
/**
 * Far beyond any chat answer of at most 2000 tokens; a server that sends more is broken, and
 * its answer must not fill the page's memory.
 */
export const ANSWER_MAX_BYTES = 16 * 1024 * 1024;
/** Repeats after a failed attempt, for the failures the client considers passing. */
export const MAX_RETRIES = 2;
/**
 * A server's own wait before the next attempt (`retry-after`, `retry-after-ms`) is honoured only
 * when it is above 0 and under this; any other value would keep a run waiting for minutes (or
 * not at all), so the client's own back-off applies instead.
 */
export const MAX_SERVER_WAIT_MS = 60_000;

const WAIT_HEADERS = ['retry-after-ms', 'retry-after'] as const;

/** The wait a header asks for in milliseconds, as the client reads it; undefined when unreadable. */
function requestedWaitMs(name: (typeof WAIT_HEADERS)[number], value: string): number | undefined {
  const number = parseFloat(value);
  if (!Number.isNaN(number)) return name === 'retry-after-ms' ? number : number * 1000;
  if (name === 'retry-after-ms') return undefined;
  const date = Date.parse(value);
  return Number.isNaN(date) ? undefined : date - Date.now();
}

/**
 * The answer with any wait header outside (0, MAX_SERVER_WAIT_MS) removed, so the client falls
 * back to its own back-off for it. The client reads `retry-after-ms` before `retry-after`: a bad
 * first one must not hide a good second one, and a good first one wins.
 */
export function boundServerWait(response: Response): Response {
  if (!WAIT_HEADERS.some((name) => response.headers.has(name))) return response;
  const headers = new Headers(response.headers);
  for (const name of WAIT_HEADERS) {
    const value = headers.get(name);
    if (value === null) continue;
    const waitMs = requestedWaitMs(name, value);
    if (waitMs !== undefined && waitMs > 0 && waitMs < MAX_SERVER_WAIT_MS) break;
    headers.delete(name);
  }
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

let attemptTimeoutMs = REQUEST_TIMEOUT_MS;

/** TEST ONLY: a shorter time limit per attempt; pass nothing to restore it. */
export function setRequestTimeoutForTesting(ms?: number): void {
  attemptTimeoutMs = ms ?? REQUEST_TIMEOUT_MS;
}

/**
 * The client's own time limit stops only the wait for the headers; this one also bounds the
 * body, so a server that drips its answer ends the attempt as timed out like any other.
 */
function boundedAttempts(timeoutMs: number, streamed: boolean): typeof fetch {
  const fetchWithin = streamed ? fetchStreaming : fetchBounded;
  return async (input, init) => {
    try {
      return boundServerWait(await fetchWithin(input, init, { totalMs: timeoutMs, maxBytes: ANSWER_MAX_BYTES }));
    } catch (error) {
      // The client tells a time-out apart by these words.
      if ((error as { timedOut?: unknown })?.timedOut === true) throw new Error('Request timed out');
      throw error;
    }
  };
}

/** Stands in for a missing key: the client insists on one, but its header is removed below. */
const NO_KEY = 'no-key';

/**
 * `baseURL` is the address of the user's own server (provider "custom"); the catalogue providers
 * use their fixed address. An empty key sends no Authorization header at all. A `streamed` client
 * hands the answer's body on as it arrives (for streamed answers); otherwise the body is read
 * whole before the client sees it.
 */
export function createClient(apiKey: string, provider: ProviderId, baseURL?: string, streamed = false): OpenAI {
  // OpenRouter ranks and attributes traffic by these two headers; nobody else gets them.
  const defaultHeaders: Record<string, string | null> | undefined =
    provider === 'openrouter'
      ? { 'HTTP-Referer': `https://${APP_CONFIG.DOMAIN}`, 'X-Title': APP_CONFIG.APP_NAME }
      : apiKey
        ? undefined
        : { Authorization: null };
  return new OpenAI({
    apiKey: apiKey || NO_KEY,
    baseURL: baseURL ?? providerBaseURL(provider),
    // The key belongs to the user of this machine and the page is local; there is no
    // server of ours to hide it behind.
    dangerouslyAllowBrowser: true,
    timeout: attemptTimeoutMs,
    fetch: boundedAttempts(attemptTimeoutMs, streamed),
    maxRetries: MAX_RETRIES,
    defaultHeaders,
    // Organisation and project come only from what the user configured, never from ambient
    // environment variables.
    organization: null,
    project: null,
    // The console panel shows our own lines only; the client's diagnostics stay silent.
    logLevel: 'off',
  });
}
