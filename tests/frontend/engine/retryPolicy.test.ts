// @vitest-environment node
// The chat client's repeats: which answers it repeats, how long it waits in between, and how far
// it follows the server's own `retry-after`. A fake fetch answers and fake timers measure the waits.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MAX_RETRIES, createClient } from '../../../frontend/src/engine/client';

const BASE = 'http://127.0.0.1:9/v1';
const START = Date.parse('2026-03-02T10:00:00Z');

interface Scripted {
  status: number;
  headers?: Record<string, string> | (() => Record<string, string>);
}

const OK: Scripted = { status: 200 };

/** Answers each request with the next scripted reply and notes the (fake) time it came. */
function scriptFetch(replies: Scripted[]): number[] {
  const times: number[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => {
      times.push(Date.now());
      const reply = replies[Math.min(times.length - 1, replies.length - 1)];
      const headers = typeof reply.headers === 'function' ? reply.headers() : (reply.headers ?? {});
      const body =
        reply.status === 200
          ? { id: 'c', object: 'chat.completion', created: 0, model: 'm', choices: [{ index: 0, message: { role: 'assistant', content: 'ok' }, finish_reason: 'stop' }] }
          : { error: { message: `failed with ${reply.status}` } };
      return new Response(JSON.stringify(body), { status: reply.status, headers: { 'content-type': 'application/json', ...headers } });
    }),
  );
  return times;
}

/** Runs one request to its end; the waits between its attempts, in ms. */
async function run(replies: Scripted[]): Promise<{ waits: number[]; attempts: number; ok: boolean }> {
  const times = scriptFetch(replies);
  const client = createClient('k', 'custom', BASE);
  const outcome = client.chat.completions.create({ model: 'm', messages: [{ role: 'user', content: 'x' }] }).then(
    () => true,
    () => false,
  );
  await vi.runAllTimersAsync();
  const ok = await outcome;
  return { waits: times.slice(1).map((t, i) => t - times[i]), attempts: times.length, ok };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(START);
  vi.spyOn(Math, 'random').mockReturnValue(0); // no jitter: the back-off is exact
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('retry policy', () => {
  it('backs off exponentially and gives up after the allowed repeats', async () => {
    const result = await run([{ status: 503 }]);
    expect(result).toEqual({ waits: [500, 1000], attempts: MAX_RETRIES + 1, ok: false });
  });

  const inSeconds = (s: number) => () => ({ 'retry-after': new Date(Date.now() + s * 1000).toUTCString() });
  it.each<{ name: string; headers: Scripted['headers']; wait: number }>([
    { name: 'retry-after within the bound', headers: { 'retry-after': '5' }, wait: 5000 },
    { name: 'retry-after of two minutes', headers: { 'retry-after': '120' }, wait: 500 },
    { name: 'retry-after at the bound', headers: { 'retry-after': '60' }, wait: 500 },
    { name: 'retry-after of 0', headers: { 'retry-after': '0' }, wait: 500 },
    { name: 'negative retry-after', headers: { 'retry-after': '-3' }, wait: 500 },
    { name: 'unreadable retry-after', headers: { 'retry-after': 'soon' }, wait: 500 },
    { name: 'retry-after date 30 s ahead', headers: inSeconds(30), wait: 30_000 },
    { name: 'retry-after date 5 min ahead', headers: inSeconds(300), wait: 500 },
    { name: 'retry-after date in the past', headers: inSeconds(-10), wait: 500 },
    { name: 'retry-after-ms within the bound', headers: { 'retry-after-ms': '250' }, wait: 250 },
    { name: 'retry-after-ms too long, retry-after fine', headers: { 'retry-after-ms': '600000', 'retry-after': '2' }, wait: 2000 },
    { name: 'retry-after-ms fine, retry-after too long', headers: { 'retry-after-ms': '300', 'retry-after': '900' }, wait: 300 },
    { name: 'both too long', headers: { 'retry-after-ms': '90000', 'retry-after': '3600' }, wait: 500 },
  ])('honours the server wait only above 0 and under 60 s: $name', async ({ headers, wait }) => {
    const result = await run([{ status: 429, headers }, OK]);
    expect(result).toEqual({ waits: [wait], attempts: 2, ok: true });
  });

  it.each([
    { status: 408, repeated: true },
    { status: 409, repeated: true },
    { status: 429, repeated: true },
    { status: 500, repeated: true },
    { status: 502, repeated: true },
    { status: 503, repeated: true },
    { status: 504, repeated: true },
    { status: 400, repeated: false },
    { status: 401, repeated: false },
    { status: 403, repeated: false },
    { status: 404, repeated: false },
    { status: 422, repeated: false },
  ])('status $status is repeated: $repeated', async ({ status, repeated }) => {
    const result = await run([{ status }, OK]);
    expect(result.attempts).toBe(repeated ? 2 : 1);
    expect(result.ok).toBe(repeated);
  });
});
