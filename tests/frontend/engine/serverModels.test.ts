// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { setEndpointsForTesting } from '../../../frontend/src/engine/config';
import { ServerModelList } from '../../../frontend/src/engine/serverModels';
import { setServiceDeadlinesForTesting } from '../../../frontend/src/engine/serviceRequest';
import { HttpTestServer, type Reply } from '../support/httpTestServer';

let server: HttpTestServer;
let warn: MockInstance;
let info: MockInstance;

const MODELS = [
  { id: 'gemini-2.5-flash', name: 'Gemini 2.5 Flash', provider: 'gemini' },
  { id: 'llama-3.3-70b-versatile', name: 'Llama 3.3 70B', provider: 'groq' },
];

beforeAll(async () => {
  server = await HttpTestServer.start();
});
afterAll(async () => {
  await server.close();
});
beforeEach(() => {
  server.reset();
  setEndpointsForTesting({ apiUrl: server.url });
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  info = vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  setEndpointsForTesting();
  setServiceDeadlinesForTesting();
});

describe('hosted model list', () => {
  it('starts empty, unavailable and loading', () => {
    const list = new ServerModelList();
    expect(list.serverModels.value).toEqual([]);
    expect(list.serverAvailable.value).toBe(false);
    expect(list.isLoading.value).toBe(true);
  });

  it('takes the server models when fallback is enabled, fetching only once', async () => {
    server.on('GET', '/translate/status', { body: { fallbackEnabled: true, models: MODELS } });
    const list = new ServerModelList();
    await Promise.all([list.start(), list.start()]);
    await list.start();
    expect(list.serverModels.value).toEqual(MODELS);
    expect(list.serverAvailable.value).toBe(true);
    expect(list.isLoading.value).toBe(false);

    expect(server.requests).toHaveLength(1);
    expect(server.requests[0].method).toBe('GET');
    expect(server.requests[0].headers['content-type']).toBe('application/json');
  });

  it.each<{ name: string; reply: Reply; logged: boolean }>([
    { name: 'non-success status', reply: { status: 503, body: { fallbackEnabled: true, models: MODELS } }, logged: false },
    { name: 'fallback disabled', reply: { body: { fallbackEnabled: false, models: MODELS } }, logged: false },
    { name: 'empty model list', reply: { body: { fallbackEnabled: true, models: [] } }, logged: false },
    { name: 'models that are not a list', reply: { body: { fallbackEnabled: true, models: { a: 1 } } }, logged: false },
    { name: 'dropped connection', reply: { destroy: true }, logged: true },
    { name: 'non-JSON answer', reply: { body: 'maintenance', headers: { 'Content-Type': 'text/plain' } }, logged: true },
    { name: 'silence before the headers', reply: { hang: true }, logged: true },
    { name: 'a body that drips without end', reply: { drip: { everyMs: 50 } }, logged: true },
  ])('$name leaves the catalogue in place', async ({ reply, logged }) => {
    setServiceDeadlinesForTesting({ totalMs: 900 });
    server.on('GET', '/translate/status', reply);
    const list = new ServerModelList();
    await list.start();
    expect(list.serverModels.value).toEqual([]);
    expect(list.serverAvailable.value).toBe(false);
    expect(list.isLoading.value).toBe(false);
    const lines = [...warn.mock.calls, ...info.mock.calls];
    expect(lines).toEqual(logged ? [['[ServerModels] Server not available']] : []);
  });

  it('drops malformed entries and keeps the rest in server order', async () => {
    server.on('GET', '/translate/status', {
      body: { fallbackEnabled: true, models: [null, MODELS[1], { id: 7 }, MODELS[0]] },
    });
    const list = new ServerModelList();
    await list.start();
    expect(list.serverModels.value).toEqual([MODELS[1], MODELS[0]]);
  });
});
