// The result's way back to the user: onto the clipboard, then into the popup window or pasted over
// the selection (into a terminal through its own path), in the window the text came from only.

import { messageOf } from '../errors';
import type { TranslationRecord } from '../state/appState';
import { RESTORE_FETCH_LIMIT_MS, restoreClipboard } from './clipboardRestore';
import { TRANSLATION_RESULT_EVENT } from './events';
import type { SelectionRun } from './runContext';
import { CLIPBOARD_WRITE_FAILED, WINDOW_CHANGED } from './runMessages';
import { scheduleReset } from './runReset';
import { focusedWindow } from './target';
import { pasteIntoTerminal } from './terminalPath';

/**
 * The paste follows as soon as the clipboard names this program the owner of the result; should
 * that word not come, the paste goes after this long anyway (the write itself succeeded).
 */
export const OWN_CLIPBOARD_LIMIT_MS = 500;
/** Lets the popup window come up before its record changes; a window this run creates asks for the record itself. */
export const POPUP_HANDOVER_MS = 300;

/** Where a replacement goes. */
export interface PasteTarget {
  terminal: boolean;
  /** The window the text came from; null where the session names none (the paste goes wherever the focus is). */
  source: string | null;
}

/**
 * Puts the result on the clipboard; gives the change count from before the write where a paste
 * with Control+V follows, which must wait until the clipboard names this program the owner.
 */
export async function writeResult(run: SelectionRun, record: TranslationRecord, terminal: boolean): Promise<number | null> {
  const { deps, kind, tag, restoring } = run;
  // With the clipboard to be given back, a terminal run leaves it alone: it pastes through the
  // primary selection.
  if (restoring && terminal) return null;
  console.info(`${tag} Step 4: Write clipboard...`);
  const pasting = kind !== 'popup' && !terminal;
  const countBeforeWrite = pasting ? await deps.clipboard.changeCount() : null;
  const written = await deps.clipboard.write(record.translated);
  if (restoring) run.snapshot.owed = true;
  // The paste would insert whatever the clipboard still holds: the user's old content. A
  // popup run goes on (its window shows the result), and a terminal pastes another selection.
  if (!written && pasting) throw new Error(CLIPBOARD_WRITE_FAILED);
  return countBeforeWrite;
}

/** Hands the record to the popup window, shown for it. */
export async function showInPopup(run: SelectionRun, record: TranslationRecord): Promise<void> {
  const { deps, tag } = run;
  console.info(`${tag} Popup mode - showing popup...`);
  run.write(() => deps.state.setTranslationStatus('done'));
  await deps.handover.offer(record);
  try {
    await deps.desktop.showPopup();
  } catch (error) {
    deps.handover.withdraw(record);
    throw error;
  }
  await deps.sleep(POPUP_HANDOVER_MS);
  await deps.emit(TRANSLATION_RESULT_EVENT, record);
}

/** Pastes the result over the selection, provided the window it came from is still in front. */
export async function replaceSelection(
  run: SelectionRun,
  record: TranslationRecord,
  target: PasteTarget,
  countBeforeWrite: number | null,
): Promise<void> {
  const { deps, tag, restoring } = run;
  if (target.source && (await focusedWindow(run)) !== target.source) {
    // Pasting now would type into whatever the user went on to; the result waits on the
    // clipboard instead, and is not taken back from there.
    console.warn(`${tag} The focus moved to another window: nothing is pasted`);
    run.snapshot.owed = false;
    if (restoring && target.terminal) await deps.clipboard.write(record.translated);
    throw new Error(WINDOW_CHANGED);
  }
  if (target.terminal) await pasteIntoTerminal(run, record.translated);
  else await pasteWithControlV(run, countBeforeWrite);
  run.write(() => deps.state.setTranslationStatus('done'));
  scheduleReset(run);
}

async function pasteWithControlV(run: SelectionRun, countBeforeWrite: number | null): Promise<void> {
  const { deps, tag } = run;
  console.info(`${tag} Step 5: Simulate paste...`);
  run.write(() => deps.state.setTranslationStatus('pasting'));
  if (countBeforeWrite !== null) await deps.clipboard.awaitChange(countBeforeWrite, OWN_CLIPBOARD_LIMIT_MS);
  // Listening starts before the keystroke, so the target's fetch cannot slip by unseen.
  const fetched = run.restoring ? deps.clipboard.awaitFetch('clipboard', RESTORE_FETCH_LIMIT_MS) : null;
  try {
    await deps.desktop.simulatePaste();
  } catch (error) {
    const message = messageOf(error);
    console.error(`${tag} Paste FAILED:`, message);
    throw new Error(`Paste failed: ${message}`);
  }
  console.info(`${tag} Paste OK`);
  if (fetched) await restoreClipboard(run, await fetched);
}
