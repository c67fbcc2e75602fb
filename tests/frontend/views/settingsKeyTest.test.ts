import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TranslationRequest } from '../../../frontend/src/engine/translate';
import { AppState } from '../../../frontend/src/state/appState';
import { KEY_TEST_DELAY_MS, KeyTest } from '../../../frontend/src/views/settings/keyTest';
import { captureConsole } from '../state/fakes';

/** A translate function whose calls stay open until the test settles them. */
function heldTranslate() {
  const calls: { request: TranslationRequest; resolve: () => void; reject: (error: Error) => void }[] = [];
  const translate = vi.fn(
    (request: TranslationRequest) =>
      new Promise<{ translatedText: string }>((resolve, reject) => {
        calls.push({ request, resolve: () => resolve({ translatedText: 'Hai' }), reject });
      }),
  );
  return { translate, calls };
}

let stop: () => void = () => {};

function started(provider: 'openai' | 'groq' | 'builtin' = 'openai') {
  const state = new AppState();
  state.setProvider(provider);
  const { translate, calls } = heldTranslate();
  const test = new KeyTest(state, translate);
  stop = test.start();
  return { state, test, translate, calls, log: captureConsole() };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  stop();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('key test', () => {
  it.each([
    ['9 characters', 'sk-123456', 0],
    ['10 characters', 'sk-1234567', 1],
    ['an emptied field', '', 0],
  ])('%s: %i request after the quiet time', async (_name, key, requests) => {
    const { state, translate } = started();
    state.setApiKey(key);
    await vi.advanceTimersByTimeAsync(KEY_TEST_DELAY_MS - 1);
    expect(translate).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(translate).toHaveBeenCalledTimes(requests);
  });

  it('sends "Hi" from English to Indonesian with the key, provider and model, without a cancel signal', async () => {
    const { state, calls } = started('groq');
    state.setModel('llama-3.1-8b-instant');
    state.setApiKey('gsk_0123456789');
    await vi.advanceTimersByTimeAsync(KEY_TEST_DELAY_MS);
    expect(calls.map((c) => c.request)).toEqual([
      { text: 'Hi', sourceLang: 'en', targetLang: 'id', apiKey: 'gsk_0123456789', provider: 'groq', model: 'llama-3.1-8b-instant' },
    ]);
  });

  it('each keystroke restarts the wait: one request, for the finished key', async () => {
    const { state, calls, test } = started();
    for (const key of ['sk-1234567', 'sk-12345678', 'sk-123456789']) {
      state.setApiKey(key);
      await vi.advanceTimersByTimeAsync(1000);
      expect(test.status.value).toBe('idle');
    }
    await vi.advanceTimersByTimeAsync(500);
    expect(calls.map((c) => c.request.apiKey)).toEqual(['sk-123456789']);
    expect(test.status.value).toBe('testing');
  });

  it('a new model tests the key again with that model', async () => {
    const { state, calls } = started();
    state.setApiKey('sk-0123456789');
    await vi.advanceTimersByTimeAsync(KEY_TEST_DELAY_MS);
    calls[0].resolve();
    state.setModel('gpt-4o');
    await vi.advanceTimersByTimeAsync(KEY_TEST_DELAY_MS);
    expect(calls.map((c) => c.request.model)).toEqual(['gpt-4o-mini', 'gpt-4o']);
  });

  it.each([
    ['accepted', (c: { resolve: () => void }) => c.resolve(), 'valid', '[API Test] Valid!'],
    ['refused', (c: { reject: (e: Error) => void }) => c.reject(new Error('Invalid API key')), 'invalid', '[API Test] Invalid:'],
  ] as const)('a key the provider %s turns the status %s and logs it', async (_name, settle, status, line) => {
    const { state, calls, test, log } = started();
    state.setApiKey('sk-0123456789');
    await vi.advanceTimersByTimeAsync(KEY_TEST_DELAY_MS);
    settle(calls[0] as never);
    await vi.advanceTimersByTimeAsync(0);
    expect(test.status.value).toBe(status);
    expect(log.texts()).toContain(line);
    expect(log.dump()).not.toContain('sk-0123456789');
  });

  it('a request already sent is not withdrawn: its late outcome still sets the status', async () => {
    const { state, calls, test } = started();
    state.setApiKey('sk-0123456789');
    await vi.advanceTimersByTimeAsync(KEY_TEST_DELAY_MS);
    state.setApiKey('sk-');
    expect(test.status.value).toBe('idle');
    calls[0].reject(new Error('Invalid API key'));
    await vi.advanceTimersByTimeAsync(0);
    expect(test.status.value).toBe('invalid');
    expect(calls).toHaveLength(1);
  });

  it('the built-in provider is never tested, whatever its key slot holds', async () => {
    const { state, translate, test } = started('builtin');
    state.setApiKey('left-over-key-0123456789');
    await vi.advanceTimersByTimeAsync(KEY_TEST_DELAY_MS * 2);
    expect(translate).not.toHaveBeenCalled();
    expect(test.status.value).toBe('idle');
  });

  it('a change of an unrelated setting leaves a pending test alone', async () => {
    const { state, calls } = started();
    state.setApiKey('sk-0123456789');
    await vi.advanceTimersByTimeAsync(1000);
    state.setSoundEnabled(false);
    await vi.advanceTimersByTimeAsync(500);
    expect(calls).toHaveLength(1);
  });
});
