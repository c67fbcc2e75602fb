// What the user sees and hears of a run besides its result: the loading window (with Escape to
// cancel), the sounds, and the notification of a failure. None of it may end the run.

import { messageOf } from '../errors';
import type { SoundType } from './desktopCommands';
import { TRANSLATION_CANCEL_EVENT } from './events';
import { failureNotice } from './failureNotice';
import type { RunBasis, SelectionRun } from './runContext';

/** Runs a cosmetic step whose failure must never end the run; false when it failed. */
export async function quietly(run: RunBasis, what: string, action: () => Promise<unknown>): Promise<boolean> {
  try {
    await action();
    return true;
  } catch (error) {
    console.warn(`${run.tag} ${what}`, messageOf(error));
    return false;
  }
}

export async function playSound(run: RunBasis, soundType: SoundType): Promise<void> {
  await quietly(run, 'Could not play sound:', () => run.deps.desktop.playSound(soundType));
}

/** Shows the loading window at the run's start; while it shows, Escape cancels the run. */
export async function startLoading(run: SelectionRun): Promise<void> {
  const { deps, tag } = run;
  // Sent before the window shows, so an existing loading window restarts its count while still hidden.
  run.loading.open = true;
  await deps.loadingReport.start(tag, run.kind === 'enhance');
  const shown = await quietly(run, 'Could not show loading:', () => deps.desktop.showLoading());
  if (!shown) return;
  // The same request as the loading window's cancel button, so every window hears it alike.
  deps.escape.take(() => {
    console.info(`${tag} Escape pressed, cancelling...`);
    deps.emit(TRANSLATION_CANCEL_EVENT, null).catch((error) => {
      console.warn(`${tag} Could not send cancel:`, messageOf(error));
      deps.state.cancelTranslation();
    });
  });
}

/** The run's loading phase is over: the window says how it ended and Escape goes back to the user. */
export async function endLoading(run: SelectionRun, phase: 'done' | 'error'): Promise<void> {
  if (!run.loading.open) return;
  run.loading.open = false;
  await run.deps.loadingReport.end(run.tag, phase);
  await run.deps.escape.release();
}

/**
 * Tells the user why a run failed, in a desktop notification, when the settings ask for it:
 * the run state's error is cleared at once and no window may be showing. Never awaited: the
 * notification service must not hold up the run's end.
 */
export function reportFailure(run: RunBasis, message: string): void {
  const { settings, tag } = run;
  if (!settings.notifyOnFailure) return;
  const notice = failureNotice(run.kind, message, settings.provider);
  if (!notice) return;
  run.deps.notify(notice.title, notice.body).catch((error) =>
    console.warn(`${tag} Could not show the failure notification:`, messageOf(error)),
  );
}
