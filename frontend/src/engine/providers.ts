// The fixed catalogue of chat-completions providers. Read-only at run time.

export type ProviderId = 'builtin' | 'openai' | 'openrouter' | 'groq' | 'gemini' | 'custom';

/** The user's own OpenAI-compatible server: address and model come from the settings, the key is optional. */
export const CUSTOM_PROVIDER = 'custom';

export interface ModelOption {
  /** Model identifier sent in the request's `model` field. */
  id: string;
  /** Display name in the model choice. */
  name: string;
  /** Served without charge; the settings window marks it with " ✓". */
  free?: boolean;
}

export interface ProviderConfig {
  name: string;
  /** Base address of the provider's OpenAI-compatible API; "/chat/completions" is appended. */
  baseURL: string;
  /** Always the id of the first entry of `models`. */
  defaultModel: string;
  models: ModelOption[];
  /** How the provider's keys begin. Descriptive only: no key is checked against it. */
  keyPrefix: string;
  keyPlaceholder: string;
  /** Requests use the build-time key; the user enters no key for this provider. */
  builtinKey?: boolean;
  /**
   * The address (`customBaseURL`) and the model (`customModel`) come from the settings, the
   * key may be empty; `baseURL`, `defaultModel` and `models` stay empty.
   */
  configuredEndpoint?: boolean;
}

const GROQ_BASE_URL = 'https://api.groq.com/openai/v1';

const LLAMA_FAMILY: ModelOption[] = [
  { id: 'llama-3.3-70b-versatile', name: 'Llama 3.3 70B', free: true },
  { id: 'llama-3.1-8b-instant', name: 'Llama 3.1 8B (Fast)', free: true },
];

export const PROVIDERS: Readonly<Record<ProviderId, Readonly<ProviderConfig>>> = Object.freeze({
  builtin: Object.freeze({
    name: '✨ Free (Built-in)',
    baseURL: GROQ_BASE_URL,
    defaultModel: 'llama-3.3-70b-versatile',
    models: LLAMA_FAMILY.map((m) => ({ ...m })),
    keyPrefix: '',
    keyPlaceholder: 'No API key needed!',
    builtinKey: true,
  }),
  openai: Object.freeze({
    name: 'OpenAI',
    baseURL: 'https://api.openai.com/v1',
    defaultModel: 'gpt-4o-mini',
    models: [
      { id: 'gpt-4o-mini', name: 'GPT-4o Mini', free: false },
      { id: 'gpt-4o', name: 'GPT-4o', free: false },
      { id: 'gpt-4-turbo', name: 'GPT-4 Turbo', free: false },
    ],
    keyPrefix: 'sk-',
    keyPlaceholder: 'sk-...',
  }),
  openrouter: Object.freeze({
    name: 'OpenRouter (Free)',
    baseURL: 'https://openrouter.ai/api/v1',
    defaultModel: 'meta-llama/llama-3.3-70b-instruct:free',
    models: [
      { id: 'meta-llama/llama-3.3-70b-instruct:free', name: 'Llama 3.3 70B', free: true },
      { id: 'deepseek/deepseek-r1-0528:free', name: 'DeepSeek R1', free: true },
      { id: 'qwen/qwen3-235b-a22b:free', name: 'Qwen3 235B', free: true },
      { id: 'google/gemma-3-27b-it:free', name: 'Gemma 3 27B', free: true },
      { id: 'mistralai/mistral-small-3.1-24b-instruct:free', name: 'Mistral Small 3.1', free: true },
    ],
    keyPrefix: 'sk-or-',
    keyPlaceholder: 'sk-or-...',
  }),
  groq: Object.freeze({
    name: 'Groq (Free & Fast)',
    baseURL: GROQ_BASE_URL,
    defaultModel: 'llama-3.3-70b-versatile',
    models: [
      ...LLAMA_FAMILY.map((m) => ({ ...m })),
      { id: 'mixtral-8x7b-32768', name: 'Mixtral 8x7B', free: true },
    ],
    keyPrefix: 'gsk_',
    keyPlaceholder: 'gsk_...',
  }),
  gemini: Object.freeze({
    name: 'Google Gemini',
    baseURL: 'https://generativelanguage.googleapis.com/v1beta/openai',
    defaultModel: 'gemini-2.0-flash',
    models: [
      { id: 'gemini-2.0-flash', name: 'Gemini 2.0 Flash', free: true },
      { id: 'gemini-2.0-flash-lite', name: 'Gemini 2.0 Flash Lite', free: true },
      { id: 'gemini-1.5-flash', name: 'Gemini 1.5 Flash', free: true },
      { id: 'gemini-1.5-pro', name: 'Gemini 1.5 Pro', free: false },
    ],
    keyPrefix: 'AIza',
    keyPlaceholder: 'AIza...',
  }),
  custom: Object.freeze({
    name: 'Custom (OpenAI-compatible)',
    baseURL: '',
    defaultModel: '',
    models: [],
    keyPrefix: '',
    keyPlaceholder: 'Optional',
    configuredEndpoint: true,
  }),
});

/** Catalogue order: the provider choice and the per-provider key slots follow it. */
export const PROVIDER_IDS: readonly ProviderId[] = Object.freeze([
  'builtin',
  'openai',
  'openrouter',
  'groq',
  'gemini',
  'custom',
] as const);

export const DEFAULT_PROVIDER: ProviderId = 'builtin';

export function isProviderId(x: unknown): x is ProviderId {
  return typeof x === 'string' && (PROVIDER_IDS as readonly string[]).includes(x);
}
