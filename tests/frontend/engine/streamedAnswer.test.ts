// @vitest-environment node
// Streamed answers against a real HTTP server on 127.0.0.1: the text follows the answer while it
// arrives, a server that answers in one piece still works, a stream that breaks or is cancelled
// ends as it should, and the hosted service is never asked for a stream.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setRequestTimeoutForTesting } from '../../../frontend/src/engine/client';
import { RunCancelled } from '../../../frontend/src/errors';
import { setEndpointsForTesting } from '../../../frontend/src/engine/config';
import { PROVIDER_IDS, type ProviderId } from '../../../frontend/src/engine/providers';
import { enhanceText, streamsAnswer, translateText, type TranslationRequest } from '../../../frontend/src/engine/translate';
import { FakeBackEnd } from '../state/fakes';
import { HttpTestServer, chatChunk, chatCompletion, type Reply } from '../support/httpTestServer';

const KEY = 'user-key-stream-5e1';
const BUILTIN_KEY = 'builtin-key-stream-0c9';
const FAST_RETRY = { 'retry-after-ms': '1' };

let server: HttpTestServer;

const chatPath = (provider: ProviderId) => `/${provider}/v1/chat/completions`;
const chatRequests = () => server.requests.filter((r) => r.path.endsWith('/chat/completions'));

/** A promise the test settles when the server is to go on. */
function gate(): { opened: Promise<void>; open: () => void } {
  let open!: () => void;
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { opened, open };
}

function following(over: Partial<TranslationRequest> = {}): { request: TranslationRequest; seen: string[] } {
  const seen: string[] = [];
  return {
    seen,
    request: {
      text: 'Selamat pagi, teman',
      sourceLang: 'id',
      targetLang: 'en',
      apiKey: KEY,
      provider: 'groq',
      model: '',
      onText: (text) => seen.push(text),
      ...over,
    },
  };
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
  // The user's own server is opened to the pages through the back end first.
  new FakeBackEnd().on('plugin:web-access|allow_endpoint', () => null).install();
  for (const level of ['info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  setEndpointsForTesting();
  setRequestTimeoutForTesting();
});

describe('a streamed answer', () => {
  it('is followed piece by piece while the rest is still on its way', async () => {
    const rest = gate();
    server.on('POST', chatPath('groq'), {
      events: ['{"id":"c","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"role":"assistant"},"finish_reason":null}]}',
        chatChunk('\n Good'), chatChunk(' morning'), rest.opened, chatChunk(','), chatChunk(' '), chatChunk('friend'), chatChunk(null, 'stop')],
    });
    const { request, seen } = following();
    const answer = translateText(request);

    // The first words are there before the server sends the rest.
    await vi.waitFor(() => expect(seen).toEqual(['Good', 'Good morning']));
    rest.open();
    expect(await answer).toStrictEqual({ translatedText: 'Good morning, friend', detectedLang: 'id' });
    // A piece of white space alone changes nothing shown, so it is not repeated.
    expect(seen).toEqual(['Good', 'Good morning', 'Good morning,', 'Good morning, friend']);

    const sent = chatRequests();
    expect(sent).toHaveLength(1);
    expect(JSON.parse(sent[0].body)).toMatchObject({ stream: true, max_tokens: 2000 });
    expect(sent[0].headers.authorization).toBe(`Bearer ${KEY}`);
  });

  it.each(['openai', 'openrouter', 'groq', 'gemini', 'custom'] as const)('is asked of %s', async (provider) => {
    server.on('POST', chatPath(provider), { events: [chatChunk('Hi'), chatChunk(null, 'stop')] });
    const { request, seen } = following({ provider, model: 'm', customBaseURL: `${server.url}/custom/v1` });
    expect((await translateText(request)).translatedText).toBe('Hi');
    expect(seen).toEqual(['Hi']);
    expect(JSON.parse(chatRequests()[0].body).stream).toBe(true);
    expect(streamsAnswer(provider)).toBe(true);
  });

  it('is asked by an enhancement that follows its text, and by no request that does not', async () => {
    server.on('POST', chatPath('groq'), { events: [chatChunk('Better'), chatChunk(null, 'stop')] }, { body: chatCompletion('Plain') });
    const seen: string[] = [];
    const req = { text: 'make fast', targetLang: 'en', apiKey: KEY, provider: 'groq' as const, model: '' };
    expect(await enhanceText({ ...req, onText: (t) => seen.push(t) })).toStrictEqual({ translatedText: 'Better' });
    expect(seen).toEqual(['Better']);
    expect(await enhanceText(req)).toStrictEqual({ translatedText: 'Plain' });
    expect(chatRequests().map((r) => JSON.parse(r.body).stream)).toEqual([true, undefined]);
  });

  it.each<[string, Reply, string]>([
    ['JSON', { body: chatCompletion(' Good morning ') }, 'Good morning'],
    ['JSON with a charset', { body: JSON.stringify(chatCompletion('Good morning')), headers: { 'Content-Type': 'application/json; charset=utf-8' } }, 'Good morning'],
  ])('that the server ignores, answering in one piece as %s, still gives the answer', async (_name, reply, expected) => {
    server.on('POST', chatPath('groq'), reply);
    const { request } = following();
    expect((await translateText(request)).translatedText).toBe(expected);
  });

  it('comes after the usual repeats when the server first fails', async () => {
    server.on('POST', chatPath('groq'), { status: 503, headers: FAST_RETRY, body: { error: { message: 'busy' } } }, {
      events: [chatChunk('Again'), chatChunk(null, 'stop')],
    });
    const { request, seen } = following();
    expect((await translateText(request)).translatedText).toBe('Again');
    expect(seen).toEqual(['Again']);
    expect(chatRequests()).toHaveLength(2);
  });
});

describe('a stream that does not end well', () => {
  it.each<[string, Reply, RegExp]>([
    ['the connection dropped mid-way', { events: [chatChunk('Good morning'), chatChunk(', fr')], end: 'cut' }, /^The answer broke off: /],
    ['the server ended without finishing', { events: [chatChunk('Good morning'), chatChunk(', fr')], end: 'close' }, /^The answer broke off: the connection ended before the answer was complete$/],
    ['the server sent an error mid-way', { events: [chatChunk('Good morning'), '{"error":{"message":"model overloaded"}}'] }, /^The answer broke off: model overloaded$/],
    ['a piece is not JSON', { events: [chatChunk('Good morning'), '{"choices": ['] }, /^The answer broke off: /],
  ])('ends as an error after the text that arrived: %s', async (_name, reply, message) => {
    server.on('POST', chatPath('groq'), reply);
    const { request, seen } = following();
    await expect(translateText(request)).rejects.toThrow(message);
    expect(seen[0]).toBe('Good morning');
    // Once the answer has begun, nothing is asked again.
    expect(chatRequests()).toHaveLength(1);
  });

  it('ends at the time limit when the server stalls mid-way', async () => {
    setRequestTimeoutForTesting(500);
    server.on('POST', chatPath('groq'), { events: [chatChunk('Good'), new Promise(() => {})] });
    const { request, seen } = following();
    await expect(translateText(request)).rejects.toThrow(
      new Error('The answer broke off: the request timed out: the answer did not arrive in full within 0.5 s'),
    );
    expect(seen).toEqual(['Good']);
  });

  it('is cancelled mid-way: the request ends at once and the server sees it go', async () => {
    server.on('POST', chatPath('groq'), { events: [chatChunk('Good'), new Promise(() => {})] });
    const controller = new AbortController();
    const { request, seen } = following({ signal: controller.signal });
    const answer = translateText(request);
    await vi.waitFor(() => expect(seen).toEqual(['Good']));
    const dropped = server.nextHangClosed();
    controller.abort();
    await expect(answer).rejects.toEqual(new RunCancelled('Translation cancelled'));
    await dropped;
    expect(chatRequests()).toHaveLength(1);
  });

  it("tells a custom server's answer that is no chat stream apart", async () => {
    server.on('POST', chatPath('custom'), { events: ['{"hello":"world"}'] });
    const { request, seen } = following({ provider: 'custom', model: 'm', customBaseURL: `${server.url}/custom/v1` });
    await expect(translateText(request)).rejects.toThrow(/did not answer like an OpenAI-compatible chat-completions API$/);
    expect(seen).toEqual([]);
  });
});

describe('the built-in provider', () => {
  it.each<[string, Reply]>([
    ['answered by the hosted service', { body: { translatedText: 'Good morning', provider: 'stub' } }],
    ['falling back to its own key', { status: 503 }],
  ])('asks for no stream when %s', async (_name, hosted) => {
    server.on('POST', '/translate', hosted);
    server.on('POST', chatPath('builtin'), { body: chatCompletion('Good morning') });
    const { request, seen } = following({ provider: 'builtin' });
    expect((await translateText(request)).translatedText).toBe('Good morning');
    expect(seen).toEqual([]);
    for (const sent of server.requests) expect(JSON.parse(sent.body)).not.toHaveProperty('stream');
    expect(streamsAnswer('builtin')).toBe(false);
  });
});
