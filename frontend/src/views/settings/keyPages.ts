import type { ProviderId } from '../../engine/providers';

/** Where each provider's users create and manage their API keys ("Get API Key →"). */
export const KEY_PAGES: Readonly<Partial<Record<ProviderId, string>>> = Object.freeze({
  openai: 'https://platform.openai.com/api-keys',
  openrouter: 'https://openrouter.ai/keys',
  groq: 'https://console.groq.com/keys',
  gemini: 'https://aistudio.google.com/app/apikey',
});
