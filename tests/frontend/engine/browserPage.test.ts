// Runs in the default browser-like environment: the page calls the services cross-origin,
// so the client must be allowed in a browser and the request must pass CORS.
import { afterAll, beforeAll, expect, it, vi } from 'vitest';
import { setEndpointsForTesting } from '../../../frontend/src/engine/config';
import { translateText } from '../../../frontend/src/engine/translate';
import { HttpTestServer, chatCompletion } from '../support/httpTestServer';

let server: HttpTestServer;

beforeAll(async () => {
  server = await HttpTestServer.start();
});
afterAll(async () => {
  setEndpointsForTesting();
  await server.close();
});

it('translates from a page on another origin, hosted service first', async () => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  setEndpointsForTesting({ apiUrl: server.url, builtinKey: 'k', baseURLs: { builtin: `${server.url}/v1` } });
  server.on('POST', '/translate', { status: 503 });
  server.on('POST', '/v1/chat/completions', { body: chatCompletion('Bonjour') });
  const result = await translateText({
    text: 'Hello', sourceLang: 'en', targetLang: 'fr', apiKey: '', provider: 'builtin', model: '',
  });
  expect(result).toEqual({ translatedText: 'Bonjour', detectedLang: 'en' });
  expect(server.requests.map((r) => r.path)).toEqual(['/translate', '/v1/chat/completions']);
  expect(server.requests[1].headers.origin).toBeTruthy();
  // Both calls were preflighted and the answers let them through.
  expect(server.preflights.map((p) => p.path)).toEqual(['/translate', '/v1/chat/completions']);
});
