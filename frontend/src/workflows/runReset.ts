// The run state between runs: a previous run's message cleared as a run begins, and "done" left
// on show for a while after a replacement before the state goes back to idle.

import { batch } from '@preact/signals';
import type { AppState } from '../state/appState';
import type { Run } from './runContext';

/** How long "done" stays visible (and further presses are ignored) after a replacement. */
export const RESET_AFTER_DONE_MS = 2000;
/** Logged when that time is over and a press starts a run again. */
export const READY_AGAIN = 'Ready for the next run';

/** Leaves "done" on show for a while; a newer run owns the state by then and is left alone. */
export function scheduleReset(run: Run): void {
  // The other windows (the loading window holds the shortcuts by now) wait as long.
  run.ticket.lingerMs = RESET_AFTER_DONE_MS;
  void run.deps.sleep(RESET_AFTER_DONE_MS).then(() =>
    run.write(() => {
      console.info(`${run.tag} ${READY_AGAIN}`);
      run.deps.state.reset();
    }),
  );
}

/** Clears a previous run's message without touching the status. */
export function clearError(state: AppState): void {
  batch(() => {
    const status = state.run.value.translationStatus;
    state.setError(null);
    state.setTranslationStatus(status);
  });
}
