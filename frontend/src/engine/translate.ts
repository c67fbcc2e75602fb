// Translation and enhancement requests, and the failure messages the workflows show.

import { allowCustomEndpoint } from '../bridge/webAccess';
import { RunCancelled, messageOf } from '../errors';
import { apiUrl, builtinKey } from './config';
import { MODEL_REQUIRED, customEndpointFor, notChatCompletionsMessage } from './customEndpoint';
import { AUTO_DETECT } from './languages';
import {
  ENHANCE_SYSTEM_PROMPT,
  TRANSLATE_SYSTEM_PROMPT,
  buildEnhancePrompt,
  buildTranslatePrompt,
} from './prompts';
import { PROVIDERS, isProviderId, type ProviderId } from './providers';
import { requestService } from './serviceRequest';

export interface EnhanceRequest {
  text: string;
  targetLang: string;
  /** The user's key for `provider`; may be empty. */
  apiKey: string;
  provider: ProviderId;
  /** Empty means the provider's default model. */
  model: string;
  /** The address of the user's own server; used by the "custom" provider only. */
  customBaseURL?: string;
  signal?: AbortSignal;
  /**
   * Follows the answer while it arrives, with the text so far (trimmed). Only providers reached
   * directly stream (see `streamsAnswer`); for the others it is never called.
   */
  onText?: (textSoFar: string) => void;
}

export interface TranslationRequest extends EnhanceRequest {
  /** "auto" lets the model detect the language. */
  sourceLang: string;
}

export interface TranslationResult {
  translatedText: string;
  /** The source language the user chose; absent for "auto" and for enhancement. */
  detectedLang?: string;
}

const MAX_TOKENS = 2000;
const TRANSLATE_TEMPERATURE = 0.3;
const ENHANCE_TEMPERATURE = 0.5;

interface Kind {
  noText: string;
  cancelled: string;
  noAnswer: string;
  systemPrompt: string;
  temperature: number;
}

const TRANSLATE: Kind = {
  noText: 'No text to translate',
  cancelled: 'Translation cancelled',
  noAnswer: 'No translation received',
  systemPrompt: TRANSLATE_SYSTEM_PROMPT,
  temperature: TRANSLATE_TEMPERATURE,
};

const ENHANCE: Kind = {
  noText: 'No text to enhance',
  cancelled: 'Enhancement cancelled',
  noAnswer: 'No enhanced text received',
  systemPrompt: ENHANCE_SYSTEM_PROMPT,
  temperature: ENHANCE_TEMPERATURE,
};

/** The chosen source language; absent (not merely undefined) when the model detected it. */
/**
 * Whether a request to `provider` is answered as a stream. The hosted service answers in one
 * piece, and the built-in provider's runs keep to it and its fallback alike.
 */
export function streamsAnswer(provider: ProviderId): boolean {
  return isProviderId(provider) && !PROVIDERS[provider].builtinKey;
}

function withDetected(translatedText: string, sourceLang: string): TranslationResult {
  return sourceLang === AUTO_DETECT ? { translatedText } : { translatedText, detectedLang: sourceLang };
}

export async function translateText(req: TranslationRequest): Promise<TranslationResult> {
  const answer = await run(TRANSLATE, req, req.sourceLang, buildTranslatePrompt(req.text, req.sourceLang, req.targetLang));
  return answer.fromService ?? withDetected(answer.text, req.sourceLang);
}

export async function enhanceText(req: EnhanceRequest): Promise<TranslationResult> {
  const answer = await run(ENHANCE, req, AUTO_DETECT, buildEnhancePrompt(req.text, req.targetLang));
  return answer.fromService ?? { translatedText: answer.text };
}

async function run(
  kind: Kind,
  req: EnhanceRequest,
  serviceSourceLang: string,
  userPrompt: string,
): Promise<{ fromService?: TranslationResult; text: string }> {
  if (!req.text || !req.text.trim()) throw new Error(kind.noText);
  if (req.signal?.aborted) throw new RunCancelled(kind.cancelled);
  if (!isProviderId(req.provider)) throw new Error(`Unknown provider: ${String(req.provider)}`);
  const provider = PROVIDERS[req.provider];

  if (req.provider === 'builtin') {
    const viaService = await translateViaService(
      req.text,
      serviceSourceLang,
      req.targetLang,
      kind === ENHANCE,
      req.model,
      req.signal,
    );
    if (viaService) return { fromService: viaService, text: viaService.translatedText };
    // A cancel during the hosted request must not turn into a direct call.
    if (req.signal?.aborted) throw new RunCancelled(kind.cancelled);
  }

  // The user's own server: its address and model must be set, and the key may only travel safely.
  const customBase = provider.configuredEndpoint ? customEndpointFor(req.customBaseURL ?? '', req.apiKey).baseURL : undefined;
  if (customBase !== undefined && !req.model.trim()) throw new Error(MODEL_REQUIRED);

  const key = provider.builtinKey ? builtinKey() : req.apiKey;
  if (!key && customBase === undefined) throw new Error('API key is required');

  if (customBase !== undefined) {
    try {
      await allowCustomEndpoint(customBase);
    } catch (err) {
      throw new Error(`Cannot open ${customBase} to the program's pages: ${messageOf(err)}`);
    }
    if (req.signal?.aborted) throw new RunCancelled(kind.cancelled);
  }

  // The chat-completions client is most of the front end's code and no window needs it before
  // its first run: it comes in its own chunk, fetched from memory on first use.
  const { requestCompletion } = await import('./chatCompletion');
  const completion = await requestCompletion(
    {
      apiKey: key,
      provider: req.provider,
      baseURL: customBase,
      model: req.model || provider.defaultModel,
      messages: [
        { role: 'system', content: kind.systemPrompt },
        { role: 'user', content: userPrompt },
      ],
      temperature: kind.temperature,
      maxTokens: MAX_TOKENS,
      signal: req.signal,
    },
    { cancelled: kind.cancelled, providerName: provider.name },
    streamsAnswer(req.provider) ? req.onText : undefined,
  );

  // A server that answers 200 with something else (a web page, another API) must not pass for an
  // empty translation: the user needs to know the address is wrong.
  if (customBase !== undefined && !hasChoices(completion)) throw new Error(notChatCompletionsMessage(customBase));
  const text = extractAnswer(completion);
  if (!text) throw new Error(kind.noAnswer);
  return { text };
}

function hasChoices(completion: unknown): boolean {
  return Array.isArray((completion as { choices?: unknown } | null)?.choices);
}

/** The first choice's message content, trimmed; anything missing counts as empty. */
function extractAnswer(completion: unknown): string {
  const choices = (completion as { choices?: unknown } | null)?.choices;
  const first: unknown = Array.isArray(choices) ? choices[0] : undefined;
  const content = (first as { message?: { content?: unknown } } | undefined)?.message?.content;
  return typeof content === 'string' ? content.trim() : '';
}

interface ServiceAnswer {
  translatedText?: unknown;
  provider?: unknown;
}

/**
 * Asks the hosted translation service first. Never fails: every problem yields nothing,
 * which tells the caller to make the direct call instead, and leaves one log line.
 */
export async function translateViaService(
  text: string,
  sourceLang: string,
  targetLang: string,
  enhance: boolean,
  model: string,
  signal?: AbortSignal,
): Promise<TranslationResult | undefined> {
  const base = apiUrl();
  if (!base) {
    console.warn('[Server] Not available, falling back to embedded key', '(no service address in this build)');
    return undefined;
  }
  try {
    const response = await requestService(
      `${base}/translate`,
      {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ text, sourceLang, targetLang, enhance, model }),
      },
      signal,
    );
    if (!response.ok) {
      // The direct call's failure is all the run shows; the console keeps what the service said.
      console.warn('[Server] Not available, falling back to embedded key', `(${response.reason})`);
      return undefined;
    }
    const answer = response.body as ServiceAnswer | null;
    // Pasting an empty or missing answer would wipe the user's selection; treat it as a failure.
    if (typeof answer?.translatedText !== 'string') {
      throw new Error(`the answer's translatedText is ${answer?.translatedText === undefined ? 'missing' : 'not a text'}`);
    }
    if (!answer.translatedText.trim()) throw new Error('Empty answer from translation service');
    console.info('[Server] Translation successful via', answer.provider);
    return withDetected(answer.translatedText, sourceLang);
  } catch (err) {
    console.warn('[Server] Error, falling back:', messageOf(err));
    return undefined;
  }
}
