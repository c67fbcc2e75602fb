// A run in a terminal: no keystroke may interrupt the program running there, so the selection is
// read and the result pasted through the primary selection, never with Control+C or Control+V.

import { messageOf } from '../errors';
import type { Run } from './runContext';
import { NO_TEXT_SELECTED, head } from './runMessages';

/**
 * The selection of the terminal in front, without any keystroke: Control+C would interrupt
 * the program running there. An X terminal offers its selected text as the primary selection
 * the moment it is selected; when another program owns that selection, nothing is selected.
 */
export async function captureFromTerminal(run: Run): Promise<string> {
  const { deps, tag } = run;
  console.info(`${tag} Step 1: Read terminal selection...`);
  run.write(() => deps.state.setTranslationStatus('copying'));
  const text = await deps.clipboard.readForegroundSelection();
  console.info(`${tag} Text:`, head(text));
  if (text.trim() === '') throw new Error(NO_TEXT_SELECTED);
  return text;
}

/**
 * Puts the result at the terminal's cursor: the program offers it as the primary selection
 * and the terminal pastes that on Shift+Insert. The line is not cleared first: the selection
 * was usually output rather than the line being typed, and no key clears a line in every
 * program a terminal may run (an editor or a remote shell takes Control+U differently).
 */
export async function pasteIntoTerminal(run: Run, text: string): Promise<void> {
  const { deps, tag } = run;
  console.info(`${tag} Terminal detected - pasting with Shift+Insert...`);
  run.write(() => deps.state.setTranslationStatus('pasting'));
  // Without the offer, Shift+Insert would paste the terminal's own selection back.
  // The write returns once the selection is this program's (on X11 once the server names it the
  // owner; on Wayland once the offer has gone out), so the keystroke follows at once.
  if (!(await deps.clipboard.writePrimary(text))) {
    throw new Error('Terminal replace failed: the text could not be offered for pasting');
  }
  try {
    await deps.desktop.simulateTerminalReplace();
  } catch (error) {
    const message = messageOf(error);
    console.error(`${tag} Terminal replace FAILED:`, message);
    throw new Error(`Terminal replace failed: ${message}`);
  }
  console.info(`${tag} Terminal replace OK`);
}
