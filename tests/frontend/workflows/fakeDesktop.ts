// A desktop for the workflows to act on: a clipboard with a change counter, a foreground
// application with a selection, global shortcuts, events between pages, and recorded
// keystrokes, sounds, windows and events. All of it is reached through the real bridge modules
// via the fake transport.

import { effect } from '@preact/signals';
import type { AppEvent } from '../../../frontend/src/bridge/event';
import type { Channel } from '../../../frontend/src/bridge/transport';
import type { AppState, RunStatus } from '../../../frontend/src/state/appState';
import type { EnhanceRequest, TranslationRequest, TranslationResult } from '../../../frontend/src/engine/translate';
import { RunCancelled } from '../../../frontend/src/errors';
import type { WorkflowEngine } from '../../../frontend/src/workflows/runContext';
import { isTerminalApp } from '../../../frontend/src/workflows/terminal';
import { FakeShortcuts, type FakeBackEnd } from '../state/fakes';

type FetchOutcome = 'fetched' | 'timeout' | 'lost';

export interface Desktop {
  clipboard: string;
  changes: number;
  /** What the foreground application copies on Control+C; null when nothing is selected. */
  selection: string | null;
  /** How long after the copy keystroke the application takes the clipboard (0: before the keystroke's answer). */
  copyDelayMs: number;
  /** How long after this program's own write the clipboard names it the owner (the count moves). */
  ownChangeDelayMs: number;
  targetApp: string;
  /** WM_CLASS of the window in front: instance and class. */
  windowClass: string[];
  /** The focused window's identity ("get_focused_window"); null where the session names none. */
  focusedWindow: string | null;
  /** What this program offers on the primary selection (null: the terminal's own selection). */
  primary: string | null;
  /** Text the target inserted at each paste, fetched from the clipboard (from the primary selection in a terminal). */
  pasted: string[];
  /** How long the target takes to fetch the text after the paste keystroke (0: at once); null: it never does. */
  fetchDelayMs: number | null;
  /** Control keystrokes that reached a terminal: "SIGINT" for Control+C, "^V" for Control+V. */
  terminalGot: string[];
  /** Pending waits for a fetch of the clipboard or the primary selection. */
  fetchWaiters: { selection: string; resolve: (outcome: FetchOutcome) => void }[];
  /** Another program takes the clipboard (the waits hear "lost"). */
  takeClipboard(text: string): void;
  /** Pending waits for the change count to leave a value ("await_change"). */
  changeWaiters: { since: number; resolve: (count: number) => void }[];
  events: { event: string; payload: unknown }[];
  sounds: string[];
  /** Desktop notifications shown, in order. */
  notices: { title: string; body: string }[];
  /** Window commands in order ("show_loading", "hide_popup", ...). */
  windows: string[];
  shortcuts: FakeShortcuts;
  /** Whether the login entry exists (the autostart facility). */
  autoStart: boolean;
  /** The session the back end says it runs in ("get_session_info"). */
  sessionKind: 'X11' | 'Wayland';
  /** Live event listeners by id. */
  listeners: Map<number, { event: string; channel: Channel<AppEvent<unknown>> }>;
}

/** Runs on each window command, after it has been recorded (e.g. to start a page in a new window). */
export type WindowHook = (command: string) => void;

export function installDesktop(
  backEnd: FakeBackEnd,
  initial: Partial<Omit<Desktop, 'shortcuts' | 'listeners' | 'fetchWaiters' | 'takeClipboard' | 'changeWaiters'>> = {},
  onWindow: WindowHook = () => {},
): Desktop {
  const desk: Desktop = {
    clipboard: 'older clipboard text',
    changes: 10,
    selection: 'The quick brown fox jumps over the lazy dog, twice and again.',
    copyDelayMs: 0,
    ownChangeDelayMs: 0,
    targetApp: 'gedit',
    windowClass: ['gedit', 'Gedit'],
    focusedWindow: 'x11:0x1a00007',
    primary: null,
    pasted: [],
    fetchDelayMs: 0,
    terminalGot: [],
    events: [],
    sounds: [],
    notices: [],
    windows: [],
    autoStart: false,
    sessionKind: 'X11',
    ...initial,
    shortcuts: new FakeShortcuts(backEnd),
    listeners: new Map(),
    fetchWaiters: [],
    changeWaiters: [],
    takeClipboard: (text: string) => {
      desk.clipboard = text;
      changed();
      settleFetches('clipboard', 'lost');
    },
  };
  // Some program (this one included) took the clipboard: the count moves and its waits end.
  const changed = () => {
    desk.changes++;
    const ended = desk.changeWaiters.filter((w) => w.since !== desk.changes);
    desk.changeWaiters = desk.changeWaiters.filter((w) => w.since === desk.changes);
    for (const waiter of ended) waiter.resolve(desk.changes);
  };
  // The application in front answers the copy keystroke, at once or after its delay.
  const copySelection = () => {
    const copy = () => {
      if (desk.selection === null) return;
      desk.clipboard = desk.selection;
      changed();
    };
    if (desk.copyDelayMs === 0) copy();
    else setTimeout(copy, desk.copyDelayMs);
  };
  const settleFetches = (selection: string, outcome: FetchOutcome) => {
    const settled = desk.fetchWaiters.filter((w) => w.selection === selection);
    desk.fetchWaiters = desk.fetchWaiters.filter((w) => w.selection !== selection);
    for (const waiter of settled) waiter.resolve(outcome);
  };
  // The target asks for the text a moment after the keystroke, as a real application does.
  const fetchLater = (selection: 'clipboard' | 'primary', read: () => string) => {
    if (desk.fetchDelayMs === null) return;
    const fetch = () => {
      desk.pasted.push(read());
      settleFetches(selection, 'fetched');
    };
    if (desk.fetchDelayMs === 0) fetch();
    else setTimeout(fetch, desk.fetchDelayMs);
  };
  const terminalInFront = () => isTerminalApp(desk.targetApp) || desk.windowClass.some(isTerminalApp);
  const windowCommand = (command: string) => () => {
    desk.windows.push(command);
    onWindow(command);
    return null;
  };
  let nextListener = 1;
  backEnd
    .on('plugin:clipboard-manager|read_text', () => desk.clipboard)
    .on('plugin:clipboard-manager|write_text', (args) => {
      desk.clipboard = args.text as string;
      if (desk.ownChangeDelayMs === 0) changed();
      else setTimeout(changed, desk.ownChangeDelayMs);
      // Taking the clipboard again ends what was offered before.
      settleFetches('clipboard', 'lost');
      return null;
    })
    .on('plugin:clipboard-manager|change_count', () => desk.changes)
    .on('plugin:clipboard-manager|await_change', (args) => {
      const since = args.since as number;
      if (since !== desk.changes) return desk.changes;
      return new Promise<number>((resolve) => {
        const waiter = { since, resolve };
        desk.changeWaiters.push(waiter);
        setTimeout(() => {
          if (!desk.changeWaiters.includes(waiter)) return;
          desk.changeWaiters = desk.changeWaiters.filter((w) => w !== waiter);
          resolve(desk.changes);
        }, args.timeoutMs as number);
      });
    })
    .on('plugin:clipboard-manager|clear', () => {
      desk.clipboard = '';
      changed();
      return null;
    })
    // The application in front owns the primary selection while it has text selected.
    .on('plugin:clipboard-manager|read_foreground_selection', () => desk.selection ?? '')
    .on('plugin:clipboard-manager|write_primary', (args) => {
      desk.primary = args.text as string;
      return null;
    })
    .on(
      'plugin:clipboard-manager|await_fetch',
      (args) =>
        new Promise<FetchOutcome>((resolve) => {
          const waiter = { selection: args.selection as string, resolve };
          desk.fetchWaiters.push(waiter);
          setTimeout(() => {
            if (!desk.fetchWaiters.includes(waiter)) return;
            desk.fetchWaiters = desk.fetchWaiters.filter((w) => w !== waiter);
            resolve('timeout');
          }, args.timeoutMs as number);
        }),
    )
    .on('simulate_copy', () => {
      if (terminalInFront()) desk.terminalGot.push('SIGINT');
      else copySelection();
      return null;
    })
    // Control+Insert: text fields copy on it; a terminal gets an escape sequence, no interrupt.
    .on('simulate_terminal_safe_copy', () => {
      if (terminalInFront()) desk.terminalGot.push('ESC[2;5~');
      else copySelection();
      return null;
    })
    .on('simulate_paste', () => {
      if (terminalInFront()) desk.terminalGot.push('^V');
      else fetchLater('clipboard', () => desk.clipboard);
      return null;
    })
    // Shift+Insert: the terminal pastes the primary selection.
    .on('simulate_terminal_replace', () => {
      fetchLater('primary', () => desk.primary ?? desk.selection ?? '');
      return null;
    })
    .on('get_target_app', () => desk.targetApp)
    .on('get_target_window_class', () => desk.windowClass)
    .on('get_focused_window', () => desk.focusedWindow)
    .on('get_session_info', () => ({
      session: desk.sessionKind,
      shortcuts: desk.sessionKind === 'X11' ? 'grab' : 'command',
      desktop: '',
    }))
    .on('plugin:notification|notify', (args) => {
      desk.notices.push({ title: args.title as string, body: args.body as string });
      return null;
    })
    .on('play_sound', (args) => {
      desk.sounds.push(args.soundType as string);
      return null;
    })
    .on('show_loading', windowCommand('show_loading'))
    .on('hide_loading', windowCommand('hide_loading'))
    .on('show_popup', windowCommand('show_popup'))
    .on('hide_popup', windowCommand('hide_popup'))
    .on('plugin:autostart|enable', () => ((desk.autoStart = true), null))
    .on('plugin:autostart|disable', () => ((desk.autoStart = false), null))
    .on('plugin:autostart|is_enabled', () => desk.autoStart)
    // The event facility: every emit reaches every listener of that name, the sender's included.
    .on('plugin:event|listen', (args) => {
      const id = nextListener++;
      desk.listeners.set(id, { event: args.event as string, channel: args.handler as Channel<AppEvent<unknown>> });
      return id;
    })
    .on('plugin:event|unlisten', (args) => {
      desk.listeners.delete(args.eventId as number);
      return null;
    })
    .on('plugin:event|emit', (args) => {
      const event = args.event as string;
      desk.events.push({ event, payload: args.payload });
      for (const listener of [...desk.listeners.values()]) {
        if (listener.event === event) listener.channel.onmessage({ event, id: 0, payload: args.payload });
      }
      return null;
    });
  return desk;
}

type Request = (TranslationRequest | EnhanceRequest) & { kind: 'translate' | 'enhance' };

/**
 * The engine's contract as the workflows see it: answers at once, or when released if held;
 * a fired signal ends the call with the engine's cancel (a RunCancelled with its message).
 */
export class FakeEngine implements WorkflowEngine {
  readonly requests: Request[] = [];
  held = false;
  /** A text fails the call with an Error; an Error (a RunCancelled, say) is thrown as it is. */
  failWith: string | Error | null = null;
  /** Answers with this text instead of the marked selection. */
  answerWith: string | null = null;
  detectedLang: string | undefined;
  private waiting: (() => void)[] = [];

  translateText = (request: TranslationRequest) =>
    this.answer({ ...request, kind: 'translate' }, 'Translation cancelled', `EN: ${request.text}`);

  enhanceText = (request: EnhanceRequest) =>
    this.answer({ ...request, kind: 'enhance' }, 'Enhancement cancelled', `Clear prompt: ${request.text}`);

  release(): void {
    this.held = false;
    for (const resume of this.waiting.splice(0)) resume();
  }

  private async answer(request: Request, cancelled: string, text: string): Promise<TranslationResult> {
    this.requests.push(request);
    const signal = request.signal;
    if (signal?.aborted) throw new RunCancelled(cancelled);
    if (this.held) {
      await new Promise<void>((resolve, reject) => {
        this.waiting.push(resolve);
        signal?.addEventListener('abort', () => reject(new RunCancelled(cancelled)));
      });
    }
    if (this.failWith !== null) throw typeof this.failWith === 'string' ? new Error(this.failWith) : this.failWith;
    if (this.answerWith !== null) text = this.answerWith;
    return request.kind === 'translate' && this.detectedLang ? { translatedText: text, detectedLang: this.detectedLang } : { translatedText: text };
  }
}

/** Every distinct status and every error message the run state went through, in order. */
export function recordRun(state: AppState) {
  const statuses: RunStatus[] = [];
  const errors: string[] = [];
  const stop = effect(() => {
    const { translationStatus, error } = state.run.value;
    if (statuses[statuses.length - 1] !== translationStatus) statuses.push(translationStatus);
    if (error !== null && errors[errors.length - 1] !== error) errors.push(error);
  });
  return { statuses, errors, stop };
}
