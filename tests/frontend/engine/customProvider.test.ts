// @vitest-environment node
// The user's own OpenAI-compatible server ("custom"): where a key may travel, what is sent, the
// model list, and the messages for the ways such a server goes wrong.
import net from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  BASE_URL_REQUIRED,
  CREDENTIALS_IN_ADDRESS,
  addressForLog,
  hasCredentials,
  withoutCredentials,
  MODEL_REQUIRED,
  customEndpointFor,
  fetchCustomModels,
  parseModelList,
} from '../../../frontend/src/engine/customEndpoint';
import { enhanceText, translateText, type TranslationRequest } from '../../../frontend/src/engine/translate';
import { FakeBackEnd } from '../state/fakes';
import { HttpTestServer, chatCompletion } from '../support/httpTestServer';

const KEY = 'local-secret-5d1';
const ALLOW = 'plugin:web-access|allow_endpoint';

let server: HttpTestServer;
let backEnd: FakeBackEnd;
let logged: unknown[][];

const base = () => `${server.url}/v1`;

function request(over: Partial<TranslationRequest> = {}): TranslationRequest {
  return {
    text: 'Guten Morgen',
    sourceLang: 'de',
    targetLang: 'en',
    apiKey: '',
    provider: 'custom',
    model: 'llama3.2:3b',
    customBaseURL: base(),
    ...over,
  };
}

/** A loopback port nobody listens on. */
async function closedPort(): Promise<number> {
  const probe = net.createServer();
  await new Promise<void>((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address() as net.AddressInfo;
  await new Promise<void>((resolve) => probe.close(() => resolve()));
  return port;
}

beforeAll(async () => {
  server = await HttpTestServer.start();
});
afterAll(async () => {
  await server.close();
});
beforeEach(() => {
  server.reset();
  backEnd = new FakeBackEnd().on(ALLOW, () => null).install();
  logged = [];
  for (const level of ['info', 'warn', 'error'] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void logged.push(args));
  }
});
afterEach(() => {
  expect(JSON.stringify(logged)).not.toContain(KEY);
  vi.restoreAllMocks();
});

describe('where the key may travel', () => {
  it.each([
    ['http://localhost:11434/v1', KEY, 'http://localhost:11434/v1'],
    ['http://127.0.0.1:1234/v1/', KEY, 'http://127.0.0.1:1234/v1'],
    ['http://127.9.8.7:8080', KEY, 'http://127.9.8.7:8080'],
    ['http://[::1]:8080/v1', KEY, 'http://[::1]:8080/v1'],
    ['  https://gateway.example.com/openai/v1  ', KEY, 'https://gateway.example.com/openai/v1'],
    ['http://192.168.1.20:11434/v1', '', 'http://192.168.1.20:11434/v1'],
  ])('%s with key %j is used as %s', (address, key, used) => {
    expect(customEndpointFor(address, key).baseURL).toBe(used);
  });

  it.each([
    ['http://192.168.1.20:11434/v1', 'Refusing to send the API key over unencrypted http to http://192.168.1.20:11434/v1'],
    ['http://localhost.example.com/v1', 'Refusing to send the API key over unencrypted http to http://localhost.example.com/v1'],
    ['http://127.0.0.1.nip.io/v1', 'Refusing to send the API key over unencrypted http to http://127.0.0.1.nip.io/v1'],
    ['http://[::ffff:7f00:1]/v1', 'Refusing to send the API key over unencrypted http to http://[::ffff:7f00:1]/v1'],
    ['ftp://localhost/v1', 'Unsupported base address ftp://localhost/v1'],
    ['file:///srv/model', 'Unsupported base address file:///srv/model'],
    ['localhost:11434/v1', 'Unsupported base address localhost:11434/v1'],
    ['http://localhost/v1?x=1', 'Invalid base address: http://localhost/v1?x=1'],
    ['not an address', 'Invalid base address: not an address'],
    ['   ', BASE_URL_REQUIRED],
  ])('%s with a key is refused: %s', (address, message) => {
    expect(() => customEndpointFor(address, KEY)).toThrow(message);
  });

  // Credentials in the address: refused without repeating them, masked in the log, stripped from
  // what is kept. The secret part of each address is "tok3n".
  it.each([
    { address: 'https://user:tok3n@gateway.example.com/v1', logged: 'https://***@gateway.example.com/v1', kept: 'https://gateway.example.com/v1' },
    { address: 'http://tok3n@localhost:11434/v1', logged: 'http://***@localhost:11434/v1', kept: 'http://localhost:11434/v1' },
    { address: 'https://:tok3n@host/v1', logged: 'https://***@host/v1', kept: 'https://host/v1' },
    { address: 'https://us@er:tok3n@host/v1', logged: 'https://***@host/v1', kept: 'https://host/v1' },
    { address: '  HTTPS://user:tok3n@host/v1 ', logged: '  HTTPS://***@host/v1 ', kept: '  HTTPS://host/v1 ' },
    // Text the URL parser refuses still carries the token.
    { address: 'https://user:tok3n x@host/v1', logged: 'https://***@host/v1', kept: 'https://host/v1' },
    { address: 'https:user:tok3n@host/v1', logged: 'https:***@host/v1', kept: 'https:host/v1' },
    { address: 'https:\\\\user:tok3n@host/v1', logged: 'https:\\\\***@host/v1', kept: 'https:\\\\host/v1' },
  ])('an address with credentials, $address, is refused and never shown', ({ address, logged, kept }) => {
    expect(hasCredentials(address)).toBe(true);
    expect(() => customEndpointFor(address, '')).toThrow(CREDENTIALS_IN_ADDRESS);
    expect(CREDENTIALS_IN_ADDRESS).not.toContain('tok3n');
    expect(addressForLog(address)).toBe(logged);
    expect(withoutCredentials(address)).toBe(kept);
    expect(hasCredentials(withoutCredentials(address))).toBe(false);
  });

  it.each(['http://localhost:11434/v1', 'https://host/v1/models@2', 'not an address', 'localhost:11434/v1', ''])(
    'an address without credentials, %j, is left as it is',
    (address) => {
      expect(hasCredentials(address)).toBe(false);
      expect(addressForLog(address)).toBe(address);
      expect(withoutCredentials(address)).toBe(address);
    },
  );

  it('a refused address sends nothing and opens nothing', async () => {
    await expect(translateText(request({ apiKey: KEY, customBaseURL: 'http://10.0.0.7:8000/v1' }))).rejects.toThrow(
      'Refusing to send the API key over unencrypted http to http://10.0.0.7:8000/v1',
    );
    await expect(translateText(request({ model: ' ' }))).rejects.toThrow(MODEL_REQUIRED);
    expect(server.requests).toEqual([]);
    expect(backEnd.calls).toEqual([]);
  });
});

describe('requests to the user\'s server', () => {
  it.each([
    { key: '', authorization: undefined },
    { key: KEY, authorization: `Bearer ${KEY}` },
  ])('key $key: opens the address, then sends the usual request (Authorization $authorization)', async ({ key, authorization }) => {
    server.on('POST', '/v1/chat/completions', { body: chatCompletion('  Good morning\n') });
    const result = await translateText(request({ apiKey: key }));
    expect(result).toEqual({ translatedText: 'Good morning', detectedLang: 'de' });

    expect(backEnd.calls).toEqual([{ cmd: ALLOW, args: { baseUrl: base() } }]);
    const [sent] = server.requests;
    expect(server.requests).toHaveLength(1);
    expect(sent.headers.authorization).toBe(authorization);
    const body = JSON.parse(sent.body);
    expect(body).toMatchObject({ model: 'llama3.2:3b', temperature: 0.3, max_tokens: 2000 });
    expect(body.messages[1]).toEqual({ role: 'user', content: 'Translate the following text from German to English:\n\nGuten Morgen' });
  });

  it('enhancement goes to the same server with its own prompt', async () => {
    server.on('POST', '/v1/chat/completions', { body: chatCompletion('Better') });
    const result = await enhanceText({ text: 'fix it', targetLang: 'en', apiKey: '', provider: 'custom', model: 'phi3', customBaseURL: base() });
    expect(result).toEqual({ translatedText: 'Better' });
    expect(JSON.parse(server.requests[0].body)).toMatchObject({ model: 'phi3', temperature: 0.5 });
  });

  it('a back end that cannot open the address fails the call before any traffic', async () => {
    backEnd.fail(ALLOW, 'Refused to open the address');
    await expect(translateText(request())).rejects.toThrow(`Cannot open ${base()} to the program's pages: Refused to open the address`);
    expect(server.requests).toEqual([]);
  });

  it.each([
    {
      name: 'an unknown model gives the server\'s own message',
      reply: { status: 404, body: { error: { message: 'model "llama9" not found, try pulling it first' } } },
      message: 'API error: 404 model "llama9" not found, try pulling it first',
    },
    { name: 'a refused key', reply: { status: 401, body: { error: { message: 'bad key' } } }, message: 'Invalid API key' },
    {
      name: 'a web page instead of the API',
      reply: { status: 200, headers: { 'Content-Type': 'text/html' }, body: '<html>Welcome</html>' },
      message: `did not answer like an OpenAI-compatible chat-completions API`,
    },
    {
      name: 'JSON of another shape',
      reply: { status: 200, body: { status: 'ok' } },
      message: 'did not answer like an OpenAI-compatible chat-completions API',
    },
    {
      name: 'a body that claims JSON but is not',
      reply: { status: 200, headers: { 'Content-Type': 'application/json' }, body: '{"choices": [' },
      message: 'did not answer like an OpenAI-compatible chat-completions API',
    },
  ])('$name: $message', async ({ reply, message }) => {
    server.on('POST', '/v1/chat/completions', reply);
    await expect(translateText(request())).rejects.toThrow(message);
  });

  it('a server that is not running: "Cannot reach" with the reason, after the usual repeats', async () => {
    const address = `http://127.0.0.1:${await closedPort()}/v1`;
    await expect(translateText(request({ customBaseURL: address }))).rejects.toThrow(
      `Cannot reach ${address}: connection refused`,
    );
  }, 15_000);
});

describe('model list', () => {
  it.each([
    { answer: { object: 'list', data: [{ id: 'llama3.2:3b' }, { id: 'qwen2.5' }] }, ids: ['llama3.2:3b', 'qwen2.5'] },
    { answer: { data: [{ id: 'a' }, { id: 'a' }, { id: '' }, { id: 3 }, null, { name: 'b' }, { id: 'c' }] }, ids: ['a', 'c'] },
    { answer: { data: [] }, ids: [] },
  ])('parses $ids', ({ answer, ids }) => {
    expect(parseModelList(answer)).toEqual(ids);
  });

  it.each([[{ models: ['a'] }], [['a']], [null], ['text']])('refuses %j', (answer) => {
    expect(() => parseModelList(answer)).toThrow('not an OpenAI model list');
  });

  it('asks GET {base}/models with the key only when there is one', async () => {
    server.on('GET', '/v1/models', { body: { object: 'list', data: [{ id: 'm1' }] } });
    const allow = vi.fn(async () => {});
    expect(await fetchCustomModels(`${base()}/`, '', allow)).toEqual(['m1']);
    expect(await fetchCustomModels(base(), KEY, allow)).toEqual(['m1']);
    expect(allow).toHaveBeenCalledWith(base());
    expect(server.requests.map((r) => [r.method, r.path, r.headers.authorization])).toEqual([
      ['GET', '/v1/models', undefined],
      ['GET', '/v1/models', `Bearer ${KEY}`],
    ]);
  });

  it('says why there is no list', async () => {
    server.on('GET', '/v1/models', { status: 404, body: 'not here' });
    const allow = async () => {};
    await expect(fetchCustomModels(base(), '', allow)).rejects.toThrow(`${base()}/models answered 404`);
    const down = `http://127.0.0.1:${await closedPort()}/v1`;
    await expect(fetchCustomModels(down, '', allow)).rejects.toThrow(`Cannot reach ${down}: connection refused`);
    await expect(fetchCustomModels('http://10.0.0.7/v1', KEY, allow)).rejects.toThrow('Refusing to send the API key');
  });
});
