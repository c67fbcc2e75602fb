// What the settings window knows about the desktop session: which way its shortcuts work. Asked of
// the back end once per window; the answer never changes while the program runs.

import { signal, type ReadonlySignal } from '@preact/signals';
import { getSessionInfo, type SessionInfo, type ShortcutMethod } from '../bridge/session';
import { messageOf } from '../errors';
import { describeSession } from './sessionAbilities';

/** The way the session's shortcuts work, as the log and the status bar's tooltip say it. */
export const SHORTCUT_METHOD_TEXT: Readonly<Record<ShortcutMethod, string>> = Object.freeze({
  grab: 'X11 key grabs',
  portal: "the desktop's GlobalShortcuts portal",
  command: "the trigger command bound in the desktop's settings",
});

export class SessionInfoState {
  private readonly value = signal<SessionInfo | null>(null);
  private asked = false;

  constructor(private readonly ask: () => Promise<SessionInfo> = getSessionInfo) {}

  /** Already known: nothing is asked (tests). */
  static known(info: SessionInfo): SessionInfoState {
    const state = new SessionInfoState();
    state.asked = true;
    state.value.value = info;
    return state;
  }

  /** Null until the back end has answered, and for good if it could not. */
  get info(): ReadonlySignal<SessionInfo | null> {
    return this.value;
  }

  /** Asks once and logs the answer; later calls do nothing. Never rejects. */
  async start(): Promise<void> {
    if (this.asked) return;
    this.asked = true;
    try {
      const info = await this.ask();
      this.value.value = info;
      console.info("[Shortcut] This session's shortcuts:", SHORTCUT_METHOD_TEXT[info.shortcuts]);
      for (const line of describeSession(info)) {
        const log = line.action ? console.warn : console.info;
        log(`[Session] ${line.label}:`, line.action ? `${line.text} ${line.action}` : line.text);
      }
    } catch (error) {
      console.warn('[Shortcut] Could not learn how this session takes shortcuts:', messageOf(error));
    }
  }
}
