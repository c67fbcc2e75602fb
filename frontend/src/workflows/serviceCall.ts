// The run's call to the service: the request made from the settings, and the answer as a run may
// use it. A popup run whose answer streams shows it in the popup window as it arrives.

import { messageOf } from '../errors';
import { PROVIDERS } from '../engine/providers';
import { streamsAnswer, type TranslationRequest, type TranslationResult } from '../engine/translate';
import { currentApiKey, type Settings, type TranslationRecord } from '../state/appState';
import { PopupFeed } from './popupFeed';
import type { SelectionRun } from './runContext';
import { CANCELLED } from './runMessages';

/**
 * The longest result a run puts on the clipboard and pastes: far beyond any translation of a
 * selection, and a paste of megabytes would hang the target application.
 */
export const MAX_RESULT_CHARS = 100_000;

/**
 * The engine's answer as a run may use it. A NUL cannot travel through the clipboard (the
 * write would fail and the paste insert the old content), so it is dropped; a result beyond
 * the limit fails the run rather than being pasted.
 */
export function usableResult(result: TranslationResult): TranslationResult {
  const text = result.translatedText.includes('\0') ? result.translatedText.replaceAll('\0', '') : result.translatedText;
  if (text.length > MAX_RESULT_CHARS) {
    throw new Error(
      `The result is too long to paste: ${text.length.toLocaleString('en-US')} characters (the limit is ${MAX_RESULT_CHARS.toLocaleString('en-US')})`,
    );
  }
  if (!text.trim()) throw new Error('The result holds no text to paste');
  return text === result.translatedText ? result : { ...result, translatedText: text };
}

/** Whether requests with these settings have a key: the built-in provider always has one, the user's own server may need none. */
export function hasApiKey(settings: Settings): boolean {
  if (PROVIDERS[settings.provider]?.builtinKey || PROVIDERS[settings.provider]?.configuredEndpoint) return true;
  return (currentApiKey(settings) ?? '').length > 0;
}

export function translationRequest(text: string, settings: Settings): TranslationRequest {
  return {
    text,
    sourceLang: settings.sourceLang,
    targetLang: settings.targetLang,
    apiKey: currentApiKey(settings) ?? '',
    provider: settings.provider,
    model: settings.model,
    customBaseURL: settings.customBaseURL,
  };
}

export function translationRecord(text: string, result: TranslationResult, settings: Settings): TranslationRecord {
  return {
    original: text,
    translated: result.translatedText,
    sourceLang: result.detectedLang ?? settings.sourceLang,
    targetLang: settings.targetLang,
  };
}

/** The service's answer for the selection; with the feed that showed it when a popup run followed it as it arrived. */
export async function callService(
  run: SelectionRun,
  text: string,
): Promise<{ record: TranslationRecord; feed: PopupFeed | null }> {
  const { deps, kind, tag, settings, signal } = run;
  run.write(() => deps.state.setTranslationStatus('translating'));
  if (kind === 'enhance') {
    console.info('[Enhance] Step 3: API call... Target:', settings.targetLang);
    const result = usableResult(
      await deps.engine.enhanceText({
        text,
        targetLang: settings.targetLang,
        apiKey: currentApiKey(settings) ?? '',
        provider: settings.provider,
        model: settings.model,
        customBaseURL: settings.customBaseURL,
        signal,
      }),
    );
    const record = { original: text, translated: result.translatedText, sourceLang: 'auto', targetLang: settings.targetLang };
    return { record, feed: null };
  }
  if (kind === 'popup' && streamsAnswer(settings.provider)) {
    console.info(`${tag} Step 3: API call, shown in the popup as it arrives...`);
    const feed = new PopupFeed(deps.handover, deps.emit, translationRecord(text, { translatedText: '' }, settings), tag);
    return { record: await streamIntoPopup(run, feed, text), feed };
  }
  console.info(`${tag} Step 3: API call...`);
  const result = usableResult(await deps.engine.translateText({ ...translationRequest(text, settings), signal }));
  return { record: translationRecord(text, result, settings), feed: null };
}

/**
 * A popup run's translation, shown in the popup window while it arrives: the window opens with
 * the original at once. A failure or a cancel leaves what arrived on show, with the reason.
 */
async function streamIntoPopup(run: SelectionRun, feed: PopupFeed, text: string): Promise<TranslationRecord> {
  const { deps, settings, signal } = run;
  // Its own stop, so that the request ends too when the window cannot be shown.
  const stop = new AbortController();
  const onCancel = () => stop.abort();
  if (signal.aborted) stop.abort();
  else signal.addEventListener('abort', onCancel, { once: true });
  const answer = deps.engine.translateText({
    ...translationRequest(text, settings),
    signal: stop.signal,
    onText: feed.update,
  });
  // Settled below; until then a failure must not count as unhandled.
  answer.catch(() => {});
  try {
    await feed.open();
    try {
      await deps.desktop.showPopup();
    } catch (error) {
      feed.withdraw();
      stop.abort();
      throw error;
    }
    return translationRecord(text, usableResult(await answer), settings);
  } catch (error) {
    await feed.fail(signal.aborted ? CANCELLED : messageOf(error));
    throw error;
  } finally {
    signal.removeEventListener('abort', onCancel);
  }
}
