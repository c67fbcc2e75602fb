// The checks the settings window offers, each logged with "[Test]": a request with the key, a
// read of the clipboard, and a copy keystroke read back. They report; they change no run state.

import { messageOf } from '../errors';
import { watchCopy } from './capture';
import type { RunDeps } from './runContext';
import { NO_API_KEY, head } from './runMessages';
import { hasApiKey, translationRequest } from './serviceCall';

export type SelfTestResult =
  | { success: true; result?: string; text?: string }
  | { success: false; error: string };

/** The log shows more of a test's text than of a run's. */
const LOGGED_TEST_TEXT_CHARS = 100;

export async function testApiKey(deps: RunDeps): Promise<SelfTestResult> {
  console.info('[Test] Testing API key...');
  const settings = deps.state.settings.value;
  if (!hasApiKey(settings)) {
    console.error('[Test] No API key set!');
    return { success: false, error: NO_API_KEY };
  }
  try {
    const result = await deps.engine.translateText(translationRequest('Hello', { ...settings, sourceLang: 'en', targetLang: 'id' }));
    console.info('[Test] API Key OK! Result:', result.translatedText);
    return { success: true, result: result.translatedText };
  } catch (error) {
    const message = messageOf(error);
    console.error('[Test] API Key failed:', message);
    return { success: false, error: message };
  }
}

export async function testClipboard(deps: RunDeps): Promise<SelfTestResult> {
  console.info('[Test] Reading clipboard...');
  const text = await deps.clipboard.read();
  console.info('[Test] Clipboard content:', text ? head(text, LOGGED_TEST_TEXT_CHARS) : '(empty)');
  return { success: true, text };
}

export async function testSimulateCopy(deps: RunDeps): Promise<SelfTestResult> {
  console.info('[Test] Testing simulate copy (Ctrl+C)...');
  const copied = await watchCopy(deps);
  try {
    await deps.desktop.simulateCopy();
  } catch (error) {
    const message = messageOf(error);
    console.error('[Test] Simulate copy failed:', message);
    return { success: false, error: message };
  }
  console.info('[Test] Simulate copy OK!');
  await copied.taken();
  const text = await deps.clipboard.read();
  console.info('[Test] Copied text:', text ? head(text, LOGGED_TEST_TEXT_CHARS) : '(empty)');
  return { success: true, text };
}
