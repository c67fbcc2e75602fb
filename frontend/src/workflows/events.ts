// Names of the events that pass between this program's windows.

/** Sent by a popup run with its TranslationRecord; the popup window shows it. */
export const TRANSLATION_RESULT_EVENT = 'translation-result';

/** Sent by the loading window's cancel control; every window cancels its own run. */
export const TRANSLATION_CANCEL_EVENT = 'translation-cancel';

/**
 * Sent at the start of a run to the loading window so it restarts its elapsed count and says
 * "Enhancing" or "Translating" as fits the run.
 */
export const LOADING_STATUS_EVENT = 'loading-status';

export interface LoadingStatus {
  status: 'loading' | 'done' | 'error';
  isEnhancing?: boolean;
}
