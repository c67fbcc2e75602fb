// The settings window's translation of the clipboard: what the clipboard holds is translated and
// the translation put back on the clipboard, without keystrokes, sounds or windows.

import { batch } from '@preact/signals';
import { messageOf } from '../errors';
import { beginRun, type RunBasis, type RunDeps } from './runContext';
import { reportFailure } from './runFeedback';
import { CLIPBOARD_EMPTY, CLIPBOARD_WRITE_FAILED, NO_API_KEY, head } from './runMessages';
import { clearError } from './runReset';
import { hasApiKey, translationRecord, translationRequest, usableResult } from './serviceCall';

/** Translates what the clipboard holds and puts the translation back on the clipboard. */
export async function translateFromClipboard(deps: RunDeps): Promise<void> {
  const state = deps.state;
  console.info('[Translate] Starting from clipboard...');
  const settings = state.settings.value;
  const basis: RunBasis = { deps, kind: 'clipboard', tag: '[Translate]', settings };
  if (!hasApiKey(settings)) {
    console.error('[Translate] No API key!');
    state.setError(NO_API_KEY);
    reportFailure(basis, NO_API_KEY);
    return;
  }
  if (state.run.value.isTranslating) return;

  const run = beginRun(basis);
  const write = run.write;
  batch(() => {
    state.setTranslating(true);
    clearError(state);
  });
  try {
    await deps.sequence.waitForPrevious(run.ticket, '[Translate]');
    console.info('[Translate] Reading clipboard...');
    const text = await deps.clipboard.read();
    console.info('[Translate] Text:', head(text));
    if (text.trim() === '') {
      write(() => {
        state.setError(CLIPBOARD_EMPTY);
        state.reset();
      });
      reportFailure(run, CLIPBOARD_EMPTY);
      return;
    }
    console.info('[Translate] Calling API...');
    write(() => state.setTranslationStatus('translating'));
    const result = usableResult(await deps.engine.translateText(translationRequest(text, settings)));
    console.info('[Translate] Result:', head(result.translatedText));
    state.setTranslation(translationRecord(text, result, settings));
    if (!(await deps.clipboard.write(result.translatedText))) throw new Error(CLIPBOARD_WRITE_FAILED);
    write(() => state.setTranslationStatus('done'));
    console.info('[Translate] SUCCESS! Result copied to clipboard');
  } catch (error) {
    const message = messageOf(error);
    console.error('[Translate] ERROR:', message);
    write(() => {
      state.setError(message);
      state.reset();
    });
    reportFailure(run, message);
  } finally {
    write(() => state.setTranslating(false));
    run.ticket.finish();
  }
}

/** Puts the last result on the clipboard; false when there is none. */
export async function copyResult(deps: RunDeps): Promise<boolean> {
  const translated = deps.state.run.value.currentTranslation?.translated;
  if (!translated) return false;
  await deps.clipboard.write(translated);
  return true;
}
