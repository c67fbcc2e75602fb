// The texts a run ends with, in the run state and the log; failureNotice turns them into what
// the user reads. The log shows only the start of the user's text.

export const NO_API_KEY = 'No API key';
export const NO_TEXT_SELECTED = 'No text selected';
export const CANCELLED = 'Cancelled';
export const CLIPBOARD_EMPTY = 'Clipboard empty. Copy text first with Ctrl+C';
export const CLIPBOARD_WRITE_FAILED = 'Could not put the result on the clipboard, so nothing was pasted';
/** The user moved to another window during the run: nothing is pasted there. */
export const WINDOW_CHANGED = 'The translation is on the clipboard: the window changed';

/** Log lines show only the start of the user's text. */
const LOGGED_TEXT_CHARS = 50;

/** The head of a text as the log shows it (whole code points, so an emoji is never cut in half). */
export function head(text: string, chars = LOGGED_TEXT_CHARS): string {
  return Array.from(text).slice(0, chars).join('');
}
