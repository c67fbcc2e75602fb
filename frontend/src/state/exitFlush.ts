// Before the program ends, the back end asks the settings window's page to write the change its
// auto-save is still holding back (the back end calls the global below and awaits it).

import type { AutoSave } from './autoSave';

export const BEFORE_EXIT_HOOK = '__verbastraBeforeExit';

declare global {
  interface Window {
    [BEFORE_EXIT_HOOK]?: () => Promise<void>;
  }
}

/** Offers the auto-save's flush to the back end; the returned function withdraws it again. */
export function offerFlushBeforeExit(autoSave: AutoSave): () => void {
  const flush = () => autoSave.flush();
  window[BEFORE_EXIT_HOOK] = flush;
  return () => {
    if (window[BEFORE_EXIT_HOOK] === flush) delete window[BEFORE_EXIT_HOOK];
  };
}
