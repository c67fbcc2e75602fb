// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { setRequestTimeoutForTesting } from '../../../frontend/src/engine/client';
import { RunCancelled } from '../../../frontend/src/errors';
import { APP_CONFIG, setEndpointsForTesting } from '../../../frontend/src/engine/config';
import { setServiceDeadlinesForTesting } from '../../../frontend/src/engine/serviceRequest';
import { PROVIDERS, PROVIDER_IDS, type ProviderId } from '../../../frontend/src/engine/providers';
import {
  enhanceText,
  translateText,
  type EnhanceRequest,
  type TranslationRequest,
} from '../../../frontend/src/engine/translate';
import { HttpTestServer, chatCompletion, type Reply } from '../support/httpTestServer';

const BUILTIN_KEY = 'builtin-test-key-9f3';
const USER_KEY = 'user-key-41d';
/** The user's stored key for "builtin": must never be sent. */
const USER_BUILTIN_SLOT = 'user-builtin-slot-77c';
/** Lets the client repeat without its default back-off pause. */
const FAST_RETRY = { 'retry-after-ms': '1' };
/** The longest pause the client makes before its first repeat, without a server's wait header. */
const FIRST_BACK_OFF_MAX_MS = 500;
const NOT_AVAILABLE = '[Server] Not available, falling back to embedded key';
const FALLING_BACK = '[Server] Error, falling back:';

const TRANSLATE_PROMPT =
  'You are a professional translator. Your task is to translate text accurately while maintaining the original tone, meaning, and formatting.\n' +
  '\n' +
  'Rules:\n' +
  '1. Only output the translated text, nothing else\n' +
  '2. Preserve formatting (line breaks, punctuation, spacing)\n' +
  '3. If technical terms are commonly used in the target language, keep them\n' +
  '4. Maintain the same level of formality as the original\n' +
  "5. If source language is 'auto', detect it first";

const ENHANCE_PROMPT =
  'You are an expert prompt engineer. Enhance and improve the input text, then output ONLY the final result in the specified target language.\n' +
  '\n' +
  'Rules:\n' +
  '1. Output ONLY the enhanced text - nothing else\n' +
  '2. NO explanations, NO original text, NO labels\n' +
  '3. Improve clarity, grammar, and make it more specific\n' +
  '4. Translate to the target language while enhancing\n' +
  '5. For AI/coding prompts, make them more effective and detailed\n' +
  '6. Keep it concise but comprehensive';

let server: HttpTestServer;
let logs: MockInstance[];

const chatPath = (provider: ProviderId) => `/${provider}/v1/chat/completions`;
const chatRequests = () => server.requests.filter((r) => r.path.endsWith('/chat/completions'));

function logLines(): unknown[][] {
  return logs.flatMap((spy) => spy.mock.calls);
}
function linesTagged(tag: string): unknown[][] {
  return logLines().filter((args) => typeof args[0] === 'string' && args[0].startsWith(tag));
}

function translation(over: Partial<TranslationRequest> = {}): TranslationRequest {
  return {
    text: 'Selamat pagi',
    sourceLang: 'id',
    targetLang: 'en',
    apiKey: USER_KEY,
    provider: 'groq',
    model: '',
    ...over,
  };
}
function enhancement(over: Partial<EnhanceRequest> = {}): EnhanceRequest {
  return { text: 'make website fast', targetLang: 'en', apiKey: USER_KEY, provider: 'groq', model: '', ...over };
}

beforeAll(async () => {
  server = await HttpTestServer.start();
});
afterAll(async () => {
  await server.close();
});
beforeEach(() => {
  server.reset();
  setEndpointsForTesting({
    apiUrl: server.url,
    builtinKey: BUILTIN_KEY,
    baseURLs: Object.fromEntries(PROVIDER_IDS.map((id) => [id, `${server.url}/${id}/v1`])),
  });
  logs = [vi.spyOn(console, 'info'), vi.spyOn(console, 'warn'), vi.spyOn(console, 'error')];
  logs.forEach((spy) => spy.mockImplementation(() => {}));
});
afterEach(() => {
  vi.useRealTimers();
  // Keys must never reach a log line, whatever the test did.
  const logged = JSON.stringify(logLines());
  for (const key of [BUILTIN_KEY, USER_KEY, USER_BUILTIN_SLOT]) expect(logged).not.toContain(key);
  vi.restoreAllMocks();
  setEndpointsForTesting();
  setServiceDeadlinesForTesting();
  setRequestTimeoutForTesting();
});

describe('chat-completions request', () => {
  it.each([
    {
      provider: 'openai' as const, kind: 'translate', model: '', sentModel: 'gpt-4o-mini',
      temperature: 0.3, system: TRANSLATE_PROMPT,
      user: 'Translate the following text from Indonesian to English:\n\nSelamat pagi',
    },
    {
      provider: 'openrouter' as const, kind: 'translate', model: 'qwen/qwen3-235b-a22b:free',
      sentModel: 'qwen/qwen3-235b-a22b:free', temperature: 0.3, system: TRANSLATE_PROMPT,
      user: 'Translate the following text from Indonesian to English:\n\nSelamat pagi',
    },
    {
      provider: 'gemini' as const, kind: 'enhance', model: '', sentModel: 'gemini-2.0-flash',
      temperature: 0.5, system: ENHANCE_PROMPT,
      user: 'Target language: English\n\nText to enhance:\nSelamat pagi',
    },
    {
      provider: 'openrouter' as const, kind: 'enhance', model: '', sentModel: 'meta-llama/llama-3.3-70b-instruct:free',
      temperature: 0.5, system: ENHANCE_PROMPT,
      user: 'Target language: English\n\nText to enhance:\nSelamat pagi',
    },
  ])('$provider $kind sends exactly model, messages, temperature, max_tokens', async (c) => {
    server.on('POST', chatPath(c.provider), { body: chatCompletion('Good morning') });
    const req = { text: 'Selamat pagi', targetLang: 'en', apiKey: USER_KEY, provider: c.provider, model: c.model };
    const result =
      c.kind === 'translate' ? await translateText({ ...req, sourceLang: 'id' }) : await enhanceText(req);
    expect(result.translatedText).toBe('Good morning');

    expect(server.requests).toHaveLength(1);
    const [sent] = server.requests;
    expect(sent.method).toBe('POST');
    expect(sent.path).toBe(chatPath(c.provider));
    expect(JSON.parse(sent.body)).toStrictEqual({
      model: c.sentModel,
      messages: [
        { role: 'system', content: c.system },
        { role: 'user', content: c.user },
      ],
      temperature: c.temperature,
      max_tokens: 2000,
    });
    expect(sent.headers.authorization).toBe(`Bearer ${USER_KEY}`);
    expect(sent.headers['content-type']).toBe('application/json');
    expect(sent.headers.accept).toBe('application/json');
    if (c.provider === 'openrouter') {
      expect(sent.headers['http-referer']).toBe(`https://${APP_CONFIG.DOMAIN}`);
      expect(sent.headers['x-title']).toBe('Verbastra');
    } else {
      expect(sent.headers).not.toHaveProperty('http-referer');
      expect(sent.headers).not.toHaveProperty('x-title');
    }
  });

  it.each([
    ['auto', 'en', 'Translate the following text from the detected language to English:\n\nSelamat pagi'],
    ['en', 'id', 'Translate the following text from English to Indonesian:\n\nSelamat pagi'],
    ['tlh', 'xx-YY', 'Translate the following text from tlh to xx-YY:\n\nSelamat pagi'],
  ])('writes the prompt for %s to %s', async (sourceLang, targetLang, prompt) => {
    server.on('POST', chatPath('groq'), { body: chatCompletion('ok') });
    await translateText(translation({ sourceLang, targetLang }));
    expect(JSON.parse(chatRequests()[0].body).messages[1].content).toBe(prompt);
  });

  it('writes an unknown target code into the enhancement prompt as it is', async () => {
    server.on('POST', chatPath('groq'), { body: chatCompletion('ok') });
    await enhanceText(enhancement({ targetLang: 'sw', text: 'a\n b ' }));
    expect(JSON.parse(chatRequests()[0].body).messages[1].content).toBe(
      'Target language: sw\n\nText to enhance:\na\n b ',
    );
  });
});

describe('answer handling', () => {
  it.each([
    ['  Good morning\n', 'id', { translatedText: 'Good morning', detectedLang: 'id' }],
    ['\n\tLine one\nLine two  ', 'auto', { translatedText: 'Line one\nLine two' }],
  ])('trims %j and reports the source language from %s', async (content, sourceLang, expected) => {
    server.on('POST', chatPath('groq'), { body: chatCompletion(content) });
    expect(await translateText(translation({ sourceLang }))).toStrictEqual(expected);
  });

  it('returns enhanced text without a detected language', async () => {
    server.on('POST', chatPath('groq'), { body: chatCompletion(' Better prompt \n') });
    expect(await enhanceText(enhancement())).toStrictEqual({ translatedText: 'Better prompt' });
  });

  it.each<[string, Reply]>([
    ['white space only', { body: chatCompletion(' \n\t ') }],
    ['null content', { body: chatCompletion(null) }],
    ['no choices', { body: { id: 'x', object: 'chat.completion' } }],
    ['empty choices', { body: { choices: [] } }],
    ['choice without message', { body: { choices: [{ index: 0 }] } }],
    ['plain text body', { body: 'Good morning', headers: { 'Content-Type': 'text/plain' } }],
  ])('%s counts as no answer', async (_name, reply) => {
    server.on('POST', chatPath('groq'), reply);
    await expect(translateText(translation())).rejects.toThrow(/^No translation received$/);
    await expect(enhanceText(enhancement())).rejects.toThrow(/^No enhanced text received$/);
  });

  it('passes a very large answer through whole', async () => {
    const big = 'Ω'.repeat(3_000_000);
    server.on('POST', chatPath('groq'), { body: chatCompletion(`\n${big}\n`) });
    const result = await translateText(translation());
    expect(result.translatedText.length).toBe(big.length);
    expect(result.translatedText === big).toBe(true);
  });
});

describe('failures', () => {
  it.each<{ name: string; reply: Reply; provider?: ProviderId; message: string | RegExp; attempts: number }>([
    { name: '401', reply: { status: 401, body: { error: { message: 'bad key' } } }, message: 'Invalid API key', attempts: 1 },
    {
      name: '429', reply: { status: 429, headers: FAST_RETRY, body: { error: { message: 'slow down' } } },
      message: 'Rate limit exceeded. Please try again later.', attempts: 3,
    },
    {
      name: '500 from groq', reply: { status: 500, headers: FAST_RETRY, body: { error: { message: 'boom' } } },
      message: 'Groq (Free & Fast) server error. Please try again.', attempts: 3,
    },
    {
      name: '500 from gemini', provider: 'gemini', reply: { status: 500, headers: FAST_RETRY, body: 'oops' },
      message: 'Google Gemini server error. Please try again.', attempts: 3,
    },
    {
      name: '503', reply: { status: 503, headers: FAST_RETRY, body: { error: { message: 'overloaded' } } },
      message: 'API error: 503 overloaded', attempts: 3,
    },
    {
      name: '503 told not to repeat', reply: { status: 503, headers: { 'x-should-retry': 'false' } },
      message: 'API error: 503 status code (no body)', attempts: 1,
    },
    {
      name: 'non-JSON error body', reply: { status: 400, body: '<html>Bad Request</html>' },
      message: 'API error: 400 <html>Bad Request</html>', attempts: 1,
    },
    {
      name: 'error without message', reply: { status: 404, body: { error: { code: 'model_not_found' } } },
      message: 'API error: 404 {"code":"model_not_found"}', attempts: 1,
    },
    {
      name: 'success status with a broken JSON body',
      reply: { body: '{"choices": [', headers: { 'Content-Type': 'application/json' } },
      message: /^API error: /, attempts: 1,
    },
    {
      name: 'connection closed without an answer', reply: { destroy: true },
      message: 'API error: Connection error.', attempts: 3,
    },
  ])('$name → $message after $attempts request(s)', async ({ reply, provider = 'groq', message, attempts }) => {
    server.on('POST', chatPath(provider), reply);
    const run = translateText(translation({ provider }));
    if (typeof message === 'string') await expect(run).rejects.toThrow(new Error(message));
    else await expect(run).rejects.toThrow(message);
    expect(chatRequests()).toHaveLength(attempts);
  });

  it('ends a chat answer that drips its body at the time limit, like any time-out', async () => {
    setRequestTimeoutForTesting(300);
    server.on('POST', chatPath('groq'), { drip: { everyMs: 50 } });
    await expect(translateText(translation())).rejects.toThrow(new Error('API error: Request timed out.'));
    expect(chatRequests()).toHaveLength(3);
  });

  it('reports a refused connection as a connection error', async () => {
    const closed = await HttpTestServer.start();
    const deadUrl = closed.url;
    await closed.close();
    setEndpointsForTesting({ baseURLs: { openai: `${deadUrl}/v1` } });
    await expect(translateText(translation({ provider: 'openai' }))).rejects.toThrow(
      new Error('API error: Connection error.'),
    );
  });

  it.each([
    ['blank translation', () => translateText(translation({ text: ' \n\t ' })), 'No text to translate'],
    ['empty enhancement', () => enhanceText(enhancement({ text: '' })), 'No text to enhance'],
    ['openai without key', () => translateText(translation({ provider: 'openai', apiKey: '' })), 'API key is required'],
    ['gemini without key', () => enhanceText(enhancement({ provider: 'gemini', apiKey: '' })), 'API key is required'],
  ])('%s fails before any traffic', async (_name, call, message) => {
    await expect(call()).rejects.toThrow(new Error(message));
    expect(server.requests).toHaveLength(0);
  });
});

describe('cancellation', () => {
  it.each([
    ['translate', (signal: AbortSignal) => translateText(translation({ signal })), 'Translation cancelled'],
    ['enhance', (signal: AbortSignal) => enhanceText(enhancement({ signal })), 'Enhancement cancelled'],
    ['builtin', (signal: AbortSignal) => translateText(translation({ provider: 'builtin', signal })), 'Translation cancelled'],
  ])('%s with an already fired signal sends nothing', async (_kind, call, message) => {
    const controller = new AbortController();
    controller.abort();
    await expect(call(controller.signal)).rejects.toEqual(new RunCancelled(message));
    expect(server.requests).toHaveLength(0);
  });

  it.each([
    ['translate', (signal: AbortSignal) => translateText(translation({ signal })), 'Translation cancelled'],
    ['enhance', (signal: AbortSignal) => enhanceText(enhancement({ signal })), 'Enhancement cancelled'],
  ])('%s aborts a chat request that never answers, without a repeat', async (_kind, call, message) => {
    server.on('POST', chatPath('groq'), { hang: true }, { body: chatCompletion('too late') });
    const attempts = vi.spyOn(globalThis, 'fetch');
    const controller = new AbortController();
    const run = call(controller.signal);
    await vi.waitFor(() => expect(chatRequests()).toHaveLength(1));
    // From here the client's back-off runs on a fake clock: a repeat would be waiting on it.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const dropped = server.nextHangClosed();
    controller.abort();
    await expect(run).rejects.toEqual(new RunCancelled(message));
    await dropped;
    // The client's first back-off is at most 500 ms; a repeat's fetch follows it at once.
    await vi.advanceTimersByTimeAsync(FIRST_BACK_OFF_MAX_MS);
    expect(attempts).toHaveBeenCalledTimes(1);
    expect(chatRequests()).toHaveLength(1);
  });

  it('ends at once when cancelled while the client waits to repeat', async () => {
    // retry-after of 30 s: without an immediate cancel the call would sit in the back-off.
    server.on('POST', chatPath('groq'), { status: 429, headers: { 'retry-after': '30' } });
    const controller = new AbortController();
    const run = translateText(translation({ signal: controller.signal }));
    await vi.waitFor(() => expect(chatRequests()).toHaveLength(1));
    controller.abort();
    await expect(run).rejects.toEqual(new RunCancelled('Translation cancelled'));
    expect(chatRequests()).toHaveLength(1);
  });

  it('aborts a hosted request that never answers and makes no direct call', async () => {
    server.on('POST', '/translate', { hang: true });
    server.on('POST', chatPath('builtin'), { body: chatCompletion('should not be asked') });
    const controller = new AbortController();
    const run = translateText(translation({ provider: 'builtin', apiKey: USER_BUILTIN_SLOT, signal: controller.signal }));
    await vi.waitFor(() => expect(server.requestsTo('/translate')).toHaveLength(1));
    const dropped = server.nextHangClosed();
    controller.abort();
    await expect(run).rejects.toEqual(new RunCancelled('Translation cancelled'));
    await dropped;
    expect(chatRequests()).toHaveLength(0);
    expect(linesTagged('[Server]')).toHaveLength(1);
    expect(linesTagged('[Server]')[0][0]).toBe('[Server] Error, falling back:');
  });
});

describe('built-in provider and the hosted service', () => {
  it('uses the hosted answer untrimmed and sends no chat request', async () => {
    server.on('POST', '/translate', { body: { translatedText: '  Good morning \n', provider: 'gemini' } });
    const result = await translateText(
      translation({ provider: 'builtin', apiKey: USER_BUILTIN_SLOT, model: 'gemini-2.5-flash' }),
    );
    expect(result).toStrictEqual({ translatedText: '  Good morning \n', detectedLang: 'id' });
    expect(chatRequests()).toHaveLength(0);

    const [sent] = server.requestsTo('/translate');
    expect(sent.method).toBe('POST');
    expect(sent.headers['content-type']).toBe('application/json');
    expect(JSON.parse(sent.body)).toStrictEqual({
      text: 'Selamat pagi', sourceLang: 'id', targetLang: 'en', enhance: false, model: 'gemini-2.5-flash',
    });
    expect(linesTagged('[Server]')).toEqual([['[Server] Translation successful via', 'gemini']]);
  });

  it('asks the hosted service to enhance from auto and returns no detected language', async () => {
    server.on('POST', '/translate', { body: { translatedText: 'Better', provider: 'groq' } });
    expect(await enhanceText(enhancement({ provider: 'builtin', targetLang: 'ja' }))).toStrictEqual({
      translatedText: 'Better',
    });
    expect(JSON.parse(server.requestsTo('/translate')[0].body)).toStrictEqual({
      text: 'make website fast', sourceLang: 'auto', targetLang: 'ja', enhance: true, model: '',
    });
  });

  it.each<{ name: string; reply: Reply; line: string; reason: RegExp }>([
    { name: '503', reply: { status: 503, body: { error: 'down' } }, line: NOT_AVAILABLE, reason: /^\(status 503: \{"error":"down"\}\)$/ },
    { name: 'dropped connection', reply: { destroy: true }, line: FALLING_BACK, reason: /./ },
    { name: 'non-JSON success', reply: { body: 'hello', headers: { 'Content-Type': 'text/html' } }, line: FALLING_BACK, reason: /^the answer is not JSON: hello$/ },
    { name: 'empty success', reply: { body: '' }, line: FALLING_BACK, reason: /^the answer is not JSON: \(empty\)$/ },
    { name: 'success without text', reply: { body: { provider: 'gemini' } }, line: FALLING_BACK, reason: /translatedText/ },
    { name: 'text of the wrong type', reply: { body: { translatedText: { html: '<b>hi</b>' } } }, line: FALLING_BACK, reason: /translatedText/ },
    { name: 'success with blank text', reply: { body: { translatedText: '  ', provider: 'gemini' } }, line: FALLING_BACK, reason: /Empty answer/ },
    { name: 'answer over the size limit', reply: { body: { translatedText: 'x'.repeat(2_000_000) } }, line: FALLING_BACK, reason: /^the answer is larger than 1 MB$/ },
    { name: 'silence past the deadline', reply: { hang: true }, line: FALLING_BACK, reason: /^the request timed out: the answer did not arrive in full within 1.5 s$/ },
    { name: 'a body that drips without end', reply: { drip: { everyMs: 50 } }, line: FALLING_BACK, reason: /^the request timed out: the answer did not arrive in full within 1.5 s$/ },
  ])('falls back to the built-in key after hosted $name, logging why', async ({ reply, line, reason }) => {
    setServiceDeadlinesForTesting({ totalMs: 1500 });
    server.on('POST', '/translate', reply);
    server.on('POST', chatPath('builtin'), { body: chatCompletion(' Good morning ') });
    const result = await translateText(translation({ provider: 'builtin', apiKey: USER_BUILTIN_SLOT }));
    expect(result).toStrictEqual({ translatedText: 'Good morning', detectedLang: 'id' });

    const lines = linesTagged('[Server]');
    expect(lines).toHaveLength(1);
    expect(lines[0][0]).toBe(line);
    expect(logs[1].mock.calls).toContainEqual(lines[0]);
    expect(String(lines[0][1])).toMatch(reason);

    const chats = chatRequests();
    expect(chats).toHaveLength(1);
    expect(chats[0].path).toBe(chatPath('builtin'));
    expect(chats[0].headers.authorization).toBe(`Bearer ${BUILTIN_KEY}`);
    expect(JSON.parse(chats[0].body).model).toBe(PROVIDERS.builtin.defaultModel);
    // The hosted service came first.
    expect(server.requests[0].path).toBe('/translate');
  });

  it('without a built-in key in the build, fails as missing key after the hosted service', async () => {
    setEndpointsForTesting({ apiUrl: server.url, builtinKey: '' });
    server.on('POST', '/translate', { status: 503 });
    await expect(
      translateText(translation({ provider: 'builtin', apiKey: USER_BUILTIN_SLOT })),
    ).rejects.toThrow(new Error('API key is required'));
    expect(chatRequests()).toHaveLength(0);
  });

  it('never calls the hosted service for other providers', async () => {
    server.on('POST', chatPath('groq'), { body: chatCompletion('ok') });
    await translateText(translation());
    expect(server.requestsTo('/translate')).toHaveLength(0);
    expect(linesTagged('[Server]')).toHaveLength(0);
  });
});
