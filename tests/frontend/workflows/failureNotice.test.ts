import { describe, expect, it } from 'vitest';
import { failureNotice } from '../../../frontend/src/workflows/failureNotice';

const TRANSLATION = 'Verbastra: the translation failed';

describe('failureNotice', () => {
  it.each([
    { kind: 'replace', message: 'No API key', provider: 'openai', body: 'No API key for OpenAI: set it in Settings' },
    { kind: 'popup', message: 'No API key', provider: 'groq', body: 'No API key for Groq: set it in Settings' },
    { kind: 'replace', message: 'No API key', provider: 'openrouter', body: 'No API key for OpenRouter: set it in Settings' },
    { kind: 'replace', message: 'No API key', provider: 'gemini', body: 'No API key for Google Gemini: set it in Settings' },
    { kind: 'replace', message: 'No text selected', provider: 'builtin', body: 'No text selected' },
    {
      kind: 'replace',
      message: 'The translation is on the clipboard: the window changed',
      provider: 'builtin',
      body: 'The translation is on the clipboard: the window changed',
    },
    // The service's own error text, as the engine words it.
    { kind: 'popup', message: '401 Incorrect API key provided', provider: 'openai', body: '401 Incorrect API key provided' },
    { kind: 'clipboard', message: 'Clipboard empty. Copy text first with Ctrl+C', provider: 'builtin', body: 'Clipboard empty. Copy text first with Ctrl+C' },
  ] as const)('$kind, "$message" with $provider: "$body"', ({ kind, message, provider, body }) => {
    expect(failureNotice(kind, message, provider)).toEqual({ title: TRANSLATION, body });
  });

  it('names the enhance run in its title', () => {
    expect(failureNotice('enhance', 'No text selected', 'builtin')).toEqual({
      title: 'Verbastra: the prompt was not improved',
      body: 'No text selected',
    });
  });

  it('says nothing when the user cancelled', () => {
    expect(failureNotice('replace', 'Cancelled', 'openai')).toBeNull();
    expect(failureNotice('enhance', 'Cancelled', 'openai')).toBeNull();
  });
});
