// Capturing the selection with the copy keystroke: the run reads the clipboard the moment the
// application in front has taken it, and tells a fresh copy from old clipboard text.

import { messageOf } from '../errors';
import type { RunDeps, SelectionRun } from './runContext';
import { NO_TEXT_SELECTED, head } from './runMessages';

/**
 * How long the application in front may take to answer the copy keystroke (to take the clipboard)
 * before the run says nothing was selected: a busy application on a loaded machine still makes it.
 * The run reads the clipboard the moment the application has taken it.
 */
export const COPY_WAIT_LIMIT_MS = 1500;
/**
 * Where clipboard changes cannot be watched, there is nothing to wait for: the run gives the
 * application this long before reading what the clipboard holds.
 */
export const COPY_SETTLE_UNWATCHED_MS = 500;

/** The selection by the copy keystroke, read back from the clipboard. */
export async function captureWithCopy(run: SelectionRun, unnamedWindow: boolean): Promise<string> {
  const { deps, tag, snapshot } = run;
  // The copy keystroke replaces the clipboard's text, so it is kept first when it is to come back.
  if (run.restoring) snapshot.text = await deps.clipboard.read();
  console.info(`${tag} Step 1: Simulate copy...`);
  run.write(() => deps.state.setTranslationStatus('copying'));
  // When the application has nothing selected, Control+C leaves the clipboard alone; the counter
  // tells that apart from a fresh copy, so old clipboard text is never taken for the selection.
  const copied = await watchCopy(deps);
  try {
    await (unnamedWindow ? deps.desktop.simulateTerminalSafeCopy() : deps.desktop.simulateCopy());
  } catch (error) {
    const message = messageOf(error);
    console.error(`${tag} Copy FAILED:`, message);
    throw new Error(`Copy failed: ${message}`);
  }
  console.info(`${tag} Copy OK`);
  const countAfter = await copied.taken();

  console.info(`${tag} Step 2: Read clipboard...`);
  if (copied.before !== null && countAfter !== null && copied.before === countAfter) {
    console.info(`${tag} Clipboard unchanged after copy: nothing was selected`);
    throw new Error(NO_TEXT_SELECTED);
  }
  if (run.restoring) snapshot.owed = true;
  const text = await deps.clipboard.read();
  console.info(`${tag} Text:`, head(text));
  if (text.trim() === '') throw new Error(NO_TEXT_SELECTED);
  return text;
}

/**
 * Starts watching the clipboard before a copy keystroke. `taken()` ends as soon as some program
 * has taken the clipboard since (the application answering the copy) or after the copy's time
 * limit, and gives the change count then (equal to `before` when nothing was copied). Where
 * changes cannot be watched it only lets the application have its moment, and gives null.
 */
export async function watchCopy(
  deps: Pick<RunDeps, 'clipboard' | 'sleep'>,
): Promise<{ before: number | null; taken: () => Promise<number | null> }> {
  const before = await deps.clipboard.changeCount();
  // Asked before the keystroke, with the count from before it: even a copy made before the
  // back end hears this request is seen.
  const change = before === null ? null : deps.clipboard.awaitChange(before, COPY_WAIT_LIMIT_MS);
  return {
    before,
    taken: async () => {
      const after = change ? await change : null;
      if (after === null) await deps.sleep(COPY_SETTLE_UNWATCHED_MS);
      return after;
    },
  };
}
