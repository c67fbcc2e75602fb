// One request to the hosted translation service, bounded in time and size: a server that
// stalls, drips its answer or sends far too much must end the request, never hold the run.

import { fetchBounded, type FetchBounds } from './boundedFetch';

/**
 * The one deadline of the whole request, headers and body. The service sends nothing until its
 * translation is done, so a long text keeps it silent for a while: there is no separate limit
 * to the first byte. A server that stalls or drips its answer ends here and the run falls back.
 */
export const SERVICE_TOTAL_MS = 30_000;
/** An answer larger than this is no translation of a selection (100,000 characters fit with every JSON escape). */
export const SERVICE_ANSWER_MAX_BYTES = 1024 * 1024;

const SERVICE_BOUNDS: FetchBounds = {
  totalMs: SERVICE_TOTAL_MS,
  maxBytes: SERVICE_ANSWER_MAX_BYTES,
};

let bounds: FetchBounds = SERVICE_BOUNDS;

/** TEST ONLY: shorter deadlines so a stalled server is seen quickly; pass nothing to restore them. */
export function setServiceDeadlinesForTesting(next?: { totalMs: number }): void {
  bounds = next ? { ...SERVICE_BOUNDS, ...next } : SERVICE_BOUNDS;
}

export type ServiceReply =
  | { ok: true; body: unknown }
  /** `reason` says what the service answered, for the log. */
  | { ok: false; reason: string };

/** The longest piece of an error body the log repeats. */
const LOGGED_BODY_CHARS = 200;

/**
 * Sends the request and reads its JSON answer. Fails with a message that says what went wrong
 * (nothing in time, too slow, too large, not JSON, no connection); a cancel through `signal`
 * fails as an abort.
 */
export async function requestService(url: string, init: RequestInit, signal?: AbortSignal): Promise<ServiceReply> {
  const response = await fetchBounded(url, { ...init, signal }, bounds);
  const text = await response.text();
  if (!response.ok) {
    const detail = text.trim().slice(0, LOGGED_BODY_CHARS);
    return { ok: false, reason: `status ${response.status}${detail ? `: ${detail}` : ''}` };
  }
  try {
    return { ok: true, body: JSON.parse(text) as unknown };
  } catch {
    throw new Error(`the answer is not JSON: ${text.trim().slice(0, LOGGED_BODY_CHARS) || '(empty)'}`);
  }
}
