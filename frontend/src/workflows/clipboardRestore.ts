// Giving the clipboard back the text it held before a replacement, once the target application
// has fetched the result (or at once when the run ended without a paste).

import type { FetchOutcome } from '../bridge/clipboard';
import type { SelectionRun } from './runContext';

/**
 * How long the clipboard keeps the replacement for the target application to fetch before it
 * gets its earlier text back anyway; a busy application still gets its paste in this time.
 */
export const RESTORE_FETCH_LIMIT_MS = 2000;

/**
 * Gives the clipboard back the text it held before the run, once the target has fetched the
 * replacement (or at once when the run ended without a paste). When another program has
 * taken the clipboard meanwhile, its newer content stays.
 */
export async function restoreClipboard(run: SelectionRun, outcome?: FetchOutcome): Promise<void> {
  const { snapshot, tag, deps } = run;
  if (!snapshot.owed) return;
  snapshot.owed = false;
  if (outcome === 'lost') {
    console.info(`${tag} Clipboard taken by another program, not restored`);
    return;
  }
  if (snapshot.text === '') await deps.clipboard.clear();
  else await deps.clipboard.write(snapshot.text);
  if (outcome === undefined) console.info(`${tag} Clipboard restored`);
  else console.info(`${tag} Clipboard restored after the paste:`, outcome);
}
