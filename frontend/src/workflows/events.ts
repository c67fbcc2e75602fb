// Names of the events that pass between this program's windows.

import type { TranslationRecord } from '../state/appState';

/** Sent by a popup run with its PopupRecord; the popup window shows it. */
export const TRANSLATION_RESULT_EVENT = 'translation-result';

/**
 * A popup run's record. A run whose answer streams sends it again each time more has arrived:
 * "arriving" while more is to come, "failed" when the answer broke off or was cancelled (`error`
 * says why; what arrived stays), and without a phase once complete.
 */
export interface PopupRecord extends TranslationRecord {
  /** Names the streamed run, so that all its records count as one. */
  run?: string;
  phase?: 'arriving' | 'failed';
  error?: string;
}

/** Sent by the loading window's cancel control; every window cancels its own run. */
export const TRANSLATION_CANCEL_EVENT = 'translation-cancel';

/**
 * Sent by the popup window's page once it listens for results. A window created by a popup run
 * may start listening after the run sent its result, so the run answers with the result again.
 */
export const POPUP_READY_EVENT = 'popup-ready';

/**
 * Sent by a run to the loading window: "loading" (with `isEnhancing`) before it shows the window,
 * so the window restarts its elapsed count and names the run; "done" or "error" when it ends.
 */
export const LOADING_STATUS_EVENT = 'loading-status';

/**
 * Sent by the loading window's page once it listens. A window created by a run starts its page
 * after the run said "loading", so the run says it again.
 */
export const LOADING_READY_EVENT = 'loading-ready';

/** Sent by the settings window after each save; the other windows read the settings again. */
export const SETTINGS_SAVED_EVENT = 'settings-saved';

export type LoadingPhase = 'loading' | 'done' | 'error';

export interface LoadingStatus {
  status: LoadingPhase;
  isEnhancing?: boolean;
}
