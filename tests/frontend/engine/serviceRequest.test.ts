// @vitest-environment node
// The hosted service's deadline with its real value: the service sends nothing until its
// translation is done, so a long text is silent for a while and must still be waited for.
// A fake fetch and fake timers stand in for the service and the clock.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SERVICE_TOTAL_MS, requestService } from '../../../frontend/src/engine/serviceRequest';

/** A service that answers (headers and body at once) `afterMs` after the request, unless cancelled. */
function serviceAnsweringAfter(afterMs: number) {
  vi.stubGlobal(
    'fetch',
    vi.fn(
      (_input: unknown, init?: RequestInit) =>
        new Promise<Response>((resolve, reject) => {
          const timer = setTimeout(
            () => resolve(new Response(JSON.stringify({ translatedText: 'Good morning' }), { status: 200 })),
            afterMs,
          );
          init?.signal?.addEventListener('abort', () => {
            clearTimeout(timer);
            reject(new DOMException('The request was aborted', 'AbortError'));
          });
        }),
    ),
  );
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('hosted service deadline', () => {
  it.each([1_000, 12_000, SERVICE_TOTAL_MS - 1_000])('an answer that comes whole after %i ms is used', async (afterMs) => {
    serviceAnsweringAfter(afterMs);
    const reply = requestService('http://service.test/translate', { method: 'POST' });
    await vi.advanceTimersByTimeAsync(afterMs);
    await expect(reply).resolves.toEqual({ ok: true, body: { translatedText: 'Good morning' } });
  });

  it('nothing by the deadline ends the request as timed out', async () => {
    serviceAnsweringAfter(SERVICE_TOTAL_MS + 5_000);
    const reply = requestService('http://service.test/translate', { method: 'POST' });
    const settled = expect(reply).rejects.toMatchObject({ timedOut: true });
    await vi.advanceTimersByTimeAsync(SERVICE_TOTAL_MS);
    await settled;
  });
});
