import { describe, expect, it } from 'vitest';
import { resolveApiUrl } from '../../../frontend/src/engine/config';
import {
  LANGUAGES,
  SOURCE_LANGUAGES,
  TARGET_LANGUAGES,
  languageName,
} from '../../../frontend/src/engine/languages';
import { DEFAULT_PROVIDER, PROVIDERS, PROVIDER_IDS, isProviderId } from '../../../frontend/src/engine/providers';
import { modelChoices, modelLabel } from '../../../frontend/src/engine/serverModels';

const HOSTED = PROVIDER_IDS.filter((id) => id !== 'custom');

describe('provider catalogue', () => {
  it('lists the five hosted providers in choice order, then the user\'s own server; builtin is the default', () => {
    expect(PROVIDER_IDS).toEqual(['builtin', 'openai', 'openrouter', 'groq', 'gemini', 'custom']);
    expect(Object.keys(PROVIDERS)).toEqual([...PROVIDER_IDS]);
    expect(DEFAULT_PROVIDER).toBe('builtin');
  });

  it.each(HOSTED)('%s: the default model is the first model entry', (id) => {
    expect(PROVIDERS[id].defaultModel).toBe(PROVIDERS[id].models[0].id);
  });

  it('the custom entry takes address and model from the settings and its key is optional', () => {
    expect(PROVIDERS.custom).toMatchObject({
      name: 'Custom (OpenAI-compatible)',
      baseURL: '',
      defaultModel: '',
      models: [],
      configuredEndpoint: true,
    });
    expect(PROVIDERS.custom.builtinKey).toBeUndefined();
    expect(PROVIDER_IDS.filter((id) => PROVIDERS[id].configuredEndpoint)).toEqual(['custom']);
  });

  it('only builtin needs no key; builtin and groq share the endpoint and first two models', () => {
    expect(PROVIDER_IDS.filter((id) => PROVIDERS[id].builtinKey)).toEqual(['builtin']);
    expect(PROVIDERS.builtin.baseURL).toBe(PROVIDERS.groq.baseURL);
    expect(PROVIDERS.groq.models.slice(0, 2)).toEqual(PROVIDERS.builtin.models);
    expect(PROVIDERS.groq.models.map((m) => m.id)).toContain('mixtral-8x7b-32768');
  });

  it.each([
    ['groq', true],
    ['builtin', true],
    ['custom', true],
    ['anthropic', false],
    ['toString', false],
    ['', false],
    [undefined, false],
    [3, false],
  ])('isProviderId(%j) is %s', (value, expected) => {
    expect(isProviderId(value)).toBe(expected);
  });
});

describe('language table', () => {
  it('offers every language as source and all but auto as target', () => {
    expect(SOURCE_LANGUAGES.map((l) => l.code)).toEqual([
      'auto', 'id', 'en', 'zh', 'ja', 'ko', 'es', 'fr', 'de', 'ru', 'ar', 'pt',
    ]);
    expect(TARGET_LANGUAGES.map((l) => l.code)).toEqual(LANGUAGES.slice(1).map((l) => l.code));
  });

  it.each([
    ['en', 'English'],
    ['id', 'Indonesian'],
    ['auto', 'Auto-detect'],
    ['tlh', 'tlh'],
    ['constructor', 'constructor'],
    ['toString', 'toString'],
  ])('languageName(%s) is %s', (code, name) => {
    expect(languageName(code)).toBe(name);
  });
});

describe('model choices of the settings window', () => {
  const serverModels = [
    { id: 'gemini-2.5-flash', name: 'Gemini 2.5 Flash', provider: 'gemini' },
    { id: 'llama-4', name: 'Llama 4', provider: 'groq' },
    { id: 'other', name: 'Other', provider: 'cerebras' },
  ];

  it('uses the hosted list for builtin when the service offers models', () => {
    expect(modelChoices('builtin', true, serverModels)).toEqual([
      { id: 'gemini-2.5-flash', name: 'Gemini 2.5 Flash (Gemini)', free: true },
      { id: 'llama-4', name: 'Llama 4 (Groq)', free: true },
      { id: 'other', name: 'Other (Groq)', free: true },
    ]);
  });

  it.each([
    ['builtin', false, serverModels],
    ['builtin', true, []],
    ['groq', true, serverModels],
    ['openai', false, []],
  ] as const)('falls back to the catalogue for %s (available=%s, %# )', (provider, available, models) => {
    expect(modelChoices(provider, available, models)).toEqual(PROVIDERS[provider].models);
  });

  it('marks free models with a check mark', () => {
    expect(PROVIDERS.gemini.models.map(modelLabel)).toEqual([
      'Gemini 2.0 Flash ✓',
      'Gemini 2.0 Flash Lite ✓',
      'Gemini 1.5 Flash ✓',
      'Gemini 1.5 Pro',
    ]);
  });
});

describe('hosted service address', () => {
  it.each([
    ['https://api.example.test', { hostname: 'localhost', port: '' }, 'http://localhost:3000'],
    ['https://api.example.test', { hostname: '192.168.1.9', port: '5173' }, 'http://localhost:3000'],
    ['https://api.example.test/', { hostname: 'verbastra.localhost', port: '' }, 'https://api.example.test'],
    ['https://api.example.test', { hostname: 'app', port: '' }, 'https://api.example.test'],
    ['https://api.example.test', undefined, 'https://api.example.test'],
    ['', { hostname: 'app', port: '' }, ''],
  ])('configured %j on page %j gives %j', (configured, page, expected) => {
    expect(resolveApiUrl(configured, page)).toBe(expected);
  });
});
