// "Start at Login": the login entry follows the `autoStart` setting of the settings window.

import { effect } from '@preact/signals';
import { disableAutostart, enableAutostart } from '../bridge/autostart';
import { messageOf } from '../errors';
import type { AppState } from './appState';
import { restoreStatus } from './settingsSync';

/**
 * Applies `autoStart` to the login entry once the page's restore has finished, and again on every
 * change, so the entry and the setting never disagree. Run by the settings window only (the one
 * writer of the settings). After a failed restore the state holds defaults, not the user's wish:
 * then only a change the user makes is applied.
 */
export class AutoStartSync {
  private readonly stop: () => void;
  private applying: Promise<void> = Promise.resolve();
  private applied: boolean | null = null;
  private disposed = false;

  constructor(state: AppState) {
    const restore = restoreStatus(state);
    let defaultAfterFailure: boolean | undefined;
    this.stop = effect(() => {
      const wanted = state.settings.value.autoStart;
      const status = restore.value;
      if (status === 'pending') return;
      if (status === 'failed' && this.applied === null) {
        defaultAfterFailure ??= wanted;
        if (wanted === defaultAfterFailure) return;
      }
      if (wanted === this.applied) return;
      this.applied = wanted;
      this.apply(wanted);
    });
  }

  /** Resolves once every change seen so far has reached the login entry (or failed). */
  settled(): Promise<void> {
    return this.applying;
  }

  dispose(): void {
    this.disposed = true;
    this.stop();
  }

  /** One change at a time, in order, so the last wish is the one that stays. */
  private apply(enabled: boolean): void {
    this.applying = this.applying.then(async () => {
      if (this.disposed) return;
      try {
        await (enabled ? enableAutostart() : disableAutostart());
        console.info('[Settings] Start at Login applied:', enabled);
      } catch (error) {
        console.error('[Settings] Failed to apply Start at Login:', messageOf(error));
      }
    });
  }
}
