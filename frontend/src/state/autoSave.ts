// Auto-save of the settings window: the file follows the user's edits without a Save button.

import { effect, signal, untracked, type ReadonlySignal } from '@preact/signals';
import { emit } from '../bridge/event';
import { messageOf } from '../errors';
import { SETTINGS_SAVED_EVENT } from '../workflows/events';
import type { AppState } from './appState';
import { restoreStatus, type SettingsSync } from './settingsSync';

export type SaveStatus = 'idle' | 'saving' | 'saved';

/** Quiet time after the last change before writing, so a burst of edits (typing a key) is one write. */
export const SAVE_DELAY_MS = 500;
/** How long the title bar shows "saved" before going back to idle. */
export const SAVED_SHOWN_MS = 1500;

export class AutoSave {
  private readonly saveStatus = signal<SaveStatus>('idle');
  private readonly disposers: (() => void)[] = [];
  private pendingTimer: ReturnType<typeof setTimeout> | null = null;
  private idleTimer: ReturnType<typeof setTimeout> | null = null;
  private inFlight: Promise<void> = Promise.resolve();
  /** A change the user made after a failed restore: only such a change may replace the unread file. */
  private changedAfterFailedRestore = false;
  private disposed = false;

  /**
   * Starts watching at once: saves SAVE_DELAY_MS after the start and after every settings change,
   * but never before the page's restore has finished.
   */
  constructor(
    private readonly state: AppState,
    private readonly sync: SettingsSync,
    /** Tells the other windows that the file changed. */
    private readonly announce: (event: string, payload: unknown) => Promise<void> = emit,
  ) {
    const restore = restoreStatus(state);
    let firstRun = true;
    this.disposers.push(
      effect(() => {
        void state.settings.value;
        if (firstRun) {
          firstRun = false;
          return;
        }
        if (untracked(() => restore.value) === 'failed') this.changedAfterFailedRestore = true;
        this.schedule();
      }),
    );
    // The restore finishing counts as a change: a start-up save that found it still pending happens now.
    this.disposers.push(
      effect(() => {
        if (restore.value !== 'pending') untracked(() => this.schedule());
      }),
    );
    this.schedule();
  }

  /** "idle" → "saving" → "saved" → "idle"; "saving" → "idle" on failure. */
  get status(): ReadonlySignal<SaveStatus> {
    return this.saveStatus;
  }

  /** Writes a pending change now (for a window about to close). */
  flush(): Promise<void> {
    if (this.pendingTimer === null) return this.inFlight;
    clearTimeout(this.pendingTimer);
    this.pendingTimer = null;
    return this.enqueue();
  }

  dispose(): void {
    this.disposed = true;
    for (const stop of this.disposers) stop();
    if (this.pendingTimer !== null) clearTimeout(this.pendingTimer);
    if (this.idleTimer !== null) clearTimeout(this.idleTimer);
    this.pendingTimer = this.idleTimer = null;
  }

  private schedule(): void {
    if (this.disposed) return;
    if (this.pendingTimer !== null) clearTimeout(this.pendingTimer);
    this.pendingTimer = setTimeout(() => {
      this.pendingTimer = null;
      void this.enqueue();
    }, SAVE_DELAY_MS);
  }

  /** Saves run one after another, so an older write never lands after a newer one. */
  private enqueue(): Promise<void> {
    this.inFlight = this.inFlight.then(() => this.saveNow());
    return this.inFlight;
  }

  private async saveNow(): Promise<void> {
    const restore = restoreStatus(this.state).value;
    // Before the restore the state holds defaults; writing them would replace the user's file.
    if (restore === 'pending') return;
    if (restore === 'failed' && !this.changedAfterFailedRestore) return;
    if (this.idleTimer !== null) {
      clearTimeout(this.idleTimer);
      this.idleTimer = null;
    }
    this.saveStatus.value = 'saving';
    try {
      await this.sync.save();
    } catch (error) {
      console.error('[AutoSave] Failed:', error);
      this.saveStatus.value = 'idle';
      return;
    }
    this.saveStatus.value = 'saved';
    console.info('[AutoSave] Settings saved');
    this.announce(SETTINGS_SAVED_EVENT, null).catch((error: unknown) =>
      console.warn('[AutoSave] Could not tell the other windows:', messageOf(error)),
    );
    if (this.disposed) {
      this.saveStatus.value = 'idle';
      return;
    }
    this.idleTimer = setTimeout(() => {
      this.idleTimer = null;
      this.saveStatus.value = 'idle';
    }, SAVED_SHOWN_MS);
  }
}
