// Escape cancels a run while the loading window shows it. The loading window never takes the
// keyboard focus (the paste must land in the user's application), so the key never reaches its
// page: the run takes Escape as a system-wide shortcut for as long as the window says it is
// working, and gives it back as soon as that ends. Outside a run Escape belongs to the user's
// applications.

import { CANCEL_KEY, isRegistered, registerCancelKey, unregister, type ShortcutEvent } from '../bridge/globalShortcut';
import { messageOf } from '../errors';

export const ESCAPE_ACCELERATOR = CANCEL_KEY;

export interface EscapeKey {
  /** Takes Escape; `onPress` runs on each press until `release`. Never fails: a refusal is logged. */
  take(onPress: () => void): void;
  /** Gives Escape back; presses from now on are ignored. Resolves once the facility let it go. */
  release(): Promise<void>;
}

/** Escape through the global-shortcut facility. Requests are applied one at a time, newest last. */
export class GlobalEscapeKey implements EscapeKey {
  private onPress: (() => void) | null = null;
  /** Whether the key should be held, and whether it is. */
  private wanted = false;
  private held = false;
  private worker: Promise<void> | null = null;

  take(onPress: () => void): void {
    this.onPress = onPress;
    this.request(true);
  }

  release(): Promise<void> {
    this.onPress = null;
    this.request(false);
    return this.settled();
  }

  private async settled(): Promise<void> {
    while (this.worker) await this.worker;
  }

  private request(hold: boolean): void {
    this.wanted = hold;
    if (!this.worker) this.worker = Promise.resolve().then(() => this.drain());
  }

  private async drain(): Promise<void> {
    try {
      while (this.wanted !== this.held) {
        if (this.wanted) await this.grab();
        else await this.letGo();
      }
    } finally {
      this.worker = null;
    }
  }

  private async grab(): Promise<void> {
    try {
      // A page that went away mid-run may still be booked as its owner.
      if (await isRegistered(ESCAPE_ACCELERATOR)) await unregister(ESCAPE_ACCELERATOR);
      await registerCancelKey((event) => this.onEvent(event));
      this.held = true;
    } catch (error) {
      console.warn('[Shortcut] Could not take Escape for cancelling:', messageOf(error));
      // Not retried within this run: the loading window's own button still cancels.
      this.wanted = false;
    }
  }

  private async letGo(): Promise<void> {
    try {
      await unregister(ESCAPE_ACCELERATOR);
    } catch (error) {
      console.warn('[Shortcut] Could not give Escape back:', messageOf(error));
    }
    this.held = false;
  }

  private onEvent(event: ShortcutEvent): void {
    if (event.state === 'Pressed') this.onPress?.();
  }
}
