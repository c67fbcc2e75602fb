// What a shortcut press does: capture the selection with the copy keystroke, send it to the
// engine, and paste the answer back (or hand it to the popup window). Every step reports into
// the page's AppState and the log; no operation here ever throws to its caller.

import { batch, computed, type ReadonlySignal } from '@preact/signals';
import { emit as emitEvent, listen as listenEvent } from '../bridge/event';
import { PROVIDERS } from '../engine/providers';
import {
  enhanceText as engineEnhanceText,
  streamsAnswer,
  translateText as engineTranslateText,
  type EnhanceRequest,
  type TranslationRequest,
  type TranslationResult,
} from '../engine/translate';
import {
  currentApiKey,
  type AppState,
  type RunStatus,
  type Settings,
  type TranslationRecord,
} from '../state/appState';
import type { FetchOutcome } from '../bridge/clipboard';
import { ClipboardAccess } from './clipboardAccess';
import { DesktopCommands, type SoundType } from './desktopCommands';
import { messageOf } from '../errors';
import { GlobalEscapeKey, type EscapeKey } from './escapeKey';
import { TRANSLATION_CANCEL_EVENT, TRANSLATION_RESULT_EVENT } from './events';
import { LoadingReport } from './loadingReport';
import { PopupFeed } from './popupFeed';
import { PopupHandover } from './popupHandover';
import type { RunGuard } from './runGuard';
import { isTerminalApp } from './terminal';
import { failureNotice, type RunKind } from './failureNotice';
import { notify as notifyDesktop } from '../bridge/notification';
import {
  CANCELLED,
  CLIPBOARD_EMPTY,
  CLIPBOARD_WRITE_FAILED,
  NO_API_KEY,
  NO_TEXT_SELECTED,
  WINDOW_CHANGED,
} from './runMessages';

/**
 * How long the application in front may take to answer the copy keystroke (to take the clipboard)
 * before the run says nothing was selected: a busy application on a loaded machine still makes it.
 * The run reads the clipboard the moment the application has taken it.
 */
export const COPY_WAIT_LIMIT_MS = 1500;
/**
 * Where clipboard changes cannot be watched, there is nothing to wait for: the run gives the
 * application this long before reading what the clipboard holds.
 */
export const COPY_SETTLE_UNWATCHED_MS = 500;
/**
 * The paste follows as soon as the clipboard names this program the owner of the result; should
 * that word not come, the paste goes after this long anyway (the write itself succeeded).
 */
export const OWN_CLIPBOARD_LIMIT_MS = 500;
/** Lets the popup window come up before its record changes; a window this run creates asks for the record itself. */
export const POPUP_HANDOVER_MS = 300;
/** How long "done" stays visible (and further presses are ignored) after a replacement. */
export const RESET_AFTER_DONE_MS = 2000;
/** Logged when that time is over and a press starts a run again. */
export const READY_AGAIN = 'Ready for the next run';
/**
 * How long the clipboard keeps the replacement for the target application to fetch before it
 * gets its earlier text back anyway; a busy application still gets its paste in this time.
 */
export const RESTORE_FETCH_LIMIT_MS = 2000;

/**
 * The longest result a run puts on the clipboard and pastes: far beyond any translation of a
 * selection, and a paste of megabytes would hang the target application.
 */
export const MAX_RESULT_CHARS = 100_000;

/** Log lines show only the start of the user's text. */
const LOGGED_TEXT_CHARS = 50;
const LOGGED_TEST_TEXT_CHARS = 100;

export { CANCELLED, CLIPBOARD_EMPTY, CLIPBOARD_WRITE_FAILED, NO_API_KEY, NO_TEXT_SELECTED, WINDOW_CHANGED };

/**
 * The engine's answer as a run may use it. A NUL cannot travel through the clipboard (the
 * write would fail and the paste insert the old content), so it is dropped; a result beyond
 * the limit fails the run rather than being pasted.
 */
export function usableResult(result: TranslationResult): TranslationResult {
  const text = result.translatedText.includes('\0') ? result.translatedText.replaceAll('\0', '') : result.translatedText;
  if (text.length > MAX_RESULT_CHARS) {
    throw new Error(
      `The result is too long to paste: ${text.length.toLocaleString('en-US')} characters (the limit is ${MAX_RESULT_CHARS.toLocaleString('en-US')})`,
    );
  }
  if (!text.trim()) throw new Error('The result holds no text to paste');
  return text === result.translatedText ? result : { ...result, translatedText: text };
}

export interface WorkflowEngine {
  translateText(request: TranslationRequest): Promise<TranslationResult>;
  enhanceText(request: EnhanceRequest): Promise<TranslationResult>;
}

export type WorkflowClipboard = Pick<
  ClipboardAccess,
  'read' | 'write' | 'changeCount' | 'awaitChange' | 'readForegroundSelection' | 'writePrimary' | 'clear' | 'awaitFetch'
>;

export type WorkflowDesktop = Pick<
  DesktopCommands,
  | 'getTargetApp'
  | 'getTargetWindowClass'
  | 'getFocusedWindow'
  | 'simulateCopy'
  | 'simulateTerminalSafeCopy'
  | 'simulatePaste'
  | 'simulateTerminalReplace'
  | 'playSound'
  | 'showLoading'
  | 'hideLoading'
  | 'showPopup'
>;

export interface WorkflowDeps {
  engine?: WorkflowEngine;
  clipboard?: WorkflowClipboard;
  desktop?: WorkflowDesktop;
  emit?: (event: string, payload: unknown) => Promise<void>;
  sleep?: (ms: number) => Promise<void>;
  /** Keeps this window from starting a run while another window's run is under way. */
  guard?: RunGuard;
  /** Keeps a popup run's record for a popup window that starts listening late. */
  handover?: PopupHandover;
  /** Escape, taken while the loading window shows a run at work. */
  escape?: EscapeKey;
  /** Tells the loading window how the run is doing. */
  loadingReport?: LoadingReport;
  /** Shows a desktop notification. */
  notify?: (title: string, body: string) => Promise<void>;
}

export type SelfTestResult =
  | { success: true; result?: string; text?: string }
  | { success: false; error: string };


/** Whether the loading window shows this run at work (and Escape cancels it). */
interface LoadingPhaseOfRun {
  open: boolean;
}

/** The clipboard's text from before the run, while the run still owes it back. */
interface ClipboardSnapshot {
  text: string;
  /** The run has changed the clipboard and not yet given the text back. */
  owed: boolean;
}

/** The head of a text as the log shows it (whole code points, so an emoji is never cut in half). */
export function head(text: string, chars = LOGGED_TEXT_CHARS): string {
  return Array.from(text).slice(0, chars).join('');
}

/** Whether requests with these settings have a key: the built-in provider always has one, the user's own server may need none. */
export function hasApiKey(settings: Settings): boolean {
  if (PROVIDERS[settings.provider]?.builtinKey || PROVIDERS[settings.provider]?.configuredEndpoint) return true;
  return (currentApiKey(settings) ?? '').length > 0;
}

function defaultSleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/**
 * One run of this page. Runs of a page follow one another: a run started while an earlier one is
 * still finishing (it was cancelled, so the busy flag is already down) waits for it, and a run
 * that has been overtaken this way no longer writes the page's run state.
 */
class RunTicket {
  finished = false;
  /** How long its result still shows after the run, a time in which no run starts. */
  lingerMs = 0;
  readonly done: Promise<void>;
  private resolveDone!: () => void;

  /** The run still finishing when this one began; dropped once waited for, so no chain builds up. */
  constructor(public previous: RunTicket | null) {
    this.done = new Promise((resolve) => (this.resolveDone = resolve));
  }

  finish(): void {
    this.finished = true;
    this.previous = null;
    this.resolveDone();
  }
}

export class Workflows {
  readonly isTranslating: ReadonlySignal<boolean>;
  readonly translationStatus: ReadonlySignal<RunStatus>;
  readonly currentTranslation: ReadonlySignal<TranslationRecord | null>;
  readonly error: ReadonlySignal<string | null>;

  private readonly engine: WorkflowEngine;
  private readonly clipboard: WorkflowClipboard;
  private readonly desktop: WorkflowDesktop;
  private readonly emit: (event: string, payload: unknown) => Promise<void>;
  private readonly sleep: (ms: number) => Promise<void>;
  private readonly guard: RunGuard | null;
  private readonly handover: PopupHandover;
  private readonly escape: EscapeKey;
  private readonly loadingReport: LoadingReport;
  private readonly notify: (title: string, body: string) => Promise<void>;
  /** The newest run; only it may change the run state. */
  private current: RunTicket | null = null;

  constructor(
    private readonly state: AppState,
    deps: WorkflowDeps = {},
  ) {
    this.engine = deps.engine ?? { translateText: engineTranslateText, enhanceText: engineEnhanceText };
    this.clipboard = deps.clipboard ?? new ClipboardAccess();
    this.desktop = deps.desktop ?? new DesktopCommands();
    this.emit = deps.emit ?? emitEvent;
    this.sleep = deps.sleep ?? defaultSleep;
    this.guard = deps.guard ?? null;
    this.handover = deps.handover ?? new PopupHandover({ emit: this.emit, listen: listenEvent });
    this.escape = deps.escape ?? new GlobalEscapeKey();
    this.loadingReport = deps.loadingReport ?? new LoadingReport({ emit: this.emit, listen: listenEvent });
    this.notify = deps.notify ?? notifyDesktop;
    this.isTranslating = computed(() => state.run.value.isTranslating);
    this.translationStatus = computed(() => state.run.value.translationStatus);
    this.currentTranslation = computed(() => state.run.value.currentTranslation);
    this.error = computed(() => state.run.value.error);
  }

  /** Translates the selection and pastes the translation over it. */
  translate(): Promise<void> {
    return this.captureRun('replace');
  }

  /** Translates the selection and shows the translation in the popup window. */
  translatePopup(): Promise<void> {
    return this.captureRun('popup');
  }

  /** Rewrites the selection as a clearer prompt and pastes it over the selection. */
  enhance(): Promise<void> {
    return this.captureRun('enhance');
  }

  /** Translates what the clipboard holds and puts the translation back on the clipboard. */
  async translateFromClipboard(): Promise<void> {
    const state = this.state;
    console.info('[Translate] Starting from clipboard...');
    const settings = state.settings.value;
    if (!hasApiKey(settings)) {
      console.error('[Translate] No API key!');
      state.setError(NO_API_KEY);
      this.reportFailure('[Translate]', 'clipboard', NO_API_KEY, settings);
      return;
    }
    if (state.run.value.isTranslating) return;

    const ticket = this.begin();
    const write = (change: () => void) => this.writeFor(ticket, change);
    batch(() => {
      state.setTranslating(true);
      this.clearError();
    });
    try {
      await this.waitForPrevious(ticket, '[Translate]');
      console.info('[Translate] Reading clipboard...');
      const text = await this.clipboard.read();
      console.info('[Translate] Text:', head(text));
      if (text.trim() === '') {
        write(() => {
          state.setError(CLIPBOARD_EMPTY);
          state.reset();
        });
        this.reportFailure('[Translate]', 'clipboard', CLIPBOARD_EMPTY, settings);
        return;
      }
      console.info('[Translate] Calling API...');
      write(() => state.setTranslationStatus('translating'));
      const result = usableResult(await this.engine.translateText(this.translationRequest(text, settings)));
      console.info('[Translate] Result:', head(result.translatedText));
      state.setTranslation(this.translationRecord(text, result, settings));
      if (!(await this.clipboard.write(result.translatedText))) throw new Error(CLIPBOARD_WRITE_FAILED);
      write(() => state.setTranslationStatus('done'));
      console.info('[Translate] SUCCESS! Result copied to clipboard');
    } catch (error) {
      const message = messageOf(error);
      console.error('[Translate] ERROR:', message);
      write(() => {
        state.setError(message);
        state.reset();
      });
      this.reportFailure('[Translate]', 'clipboard', message, settings);
    } finally {
      write(() => state.setTranslating(false));
      ticket.finish();
    }
  }

  /** Puts the last result on the clipboard; false when there is none. */
  async copyResult(): Promise<boolean> {
    const translated = this.state.run.value.currentTranslation?.translated;
    if (!translated) return false;
    await this.clipboard.write(translated);
    return true;
  }

  async testApiKey(): Promise<SelfTestResult> {
    console.info('[Test] Testing API key...');
    const settings = this.state.settings.value;
    if (!hasApiKey(settings)) {
      console.error('[Test] No API key set!');
      return { success: false, error: NO_API_KEY };
    }
    try {
      const result = await this.engine.translateText({
        text: 'Hello',
        sourceLang: 'en',
        targetLang: 'id',
        apiKey: currentApiKey(settings) ?? '',
        provider: settings.provider,
        model: settings.model,
        customBaseURL: settings.customBaseURL,
      });
      console.info('[Test] API Key OK! Result:', result.translatedText);
      return { success: true, result: result.translatedText };
    } catch (error) {
      const message = messageOf(error);
      console.error('[Test] API Key failed:', message);
      return { success: false, error: message };
    }
  }

  async testClipboard(): Promise<SelfTestResult> {
    console.info('[Test] Reading clipboard...');
    const text = await this.clipboard.read();
    console.info('[Test] Clipboard content:', text ? head(text, LOGGED_TEST_TEXT_CHARS) : '(empty)');
    return { success: true, text };
  }

  async testSimulateCopy(): Promise<SelfTestResult> {
    console.info('[Test] Testing simulate copy (Ctrl+C)...');
    const copied = await this.watchCopy();
    try {
      await this.desktop.simulateCopy();
    } catch (error) {
      const message = messageOf(error);
      console.error('[Test] Simulate copy failed:', message);
      return { success: false, error: message };
    }
    console.info('[Test] Simulate copy OK!');
    await copied.taken();
    const text = await this.clipboard.read();
    console.info('[Test] Copied text:', text ? head(text, LOGGED_TEST_TEXT_CHARS) : '(empty)');
    return { success: true, text };
  }

  private async captureRun(kind: RunKind): Promise<void> {
    const state = this.state;
    const enhancing = kind === 'enhance';
    const tag = enhancing ? '[Enhance]' : '[Translate]';
    const settings = state.settings.value;
    const builtin = PROVIDERS[settings.provider]?.builtinKey === true;
    if (enhancing) {
      console.info('[Enhance] Starting...');
      console.info('[Enhance] Provider:', settings.provider, '| Builtin:', builtin);
    } else {
      console.info('[Translate] Starting with simulate...');
      console.info('[Translate] Provider:', settings.provider, '| Builtin:', builtin, '| Mode:', kind);
    }
    if (!hasApiKey(settings)) {
      state.setError(NO_API_KEY);
      this.reportFailure(tag, kind, NO_API_KEY, settings);
      return;
    }
    if (state.run.value.isTranslating) return;
    if (this.guard?.othersRunning()) {
      console.info(`${tag} Another window is running, skipping...`);
      return;
    }

    const controller = new AbortController();
    const runId = this.guard?.runStarted();
    const ticket = this.begin();
    const write = (change: () => void) => this.writeFor(ticket, change);
    batch(() => {
      state.setAbortController(controller);
      state.setTranslating(true);
      state.setEnhancing(enhancing);
      this.clearError();
    });

    const loading: LoadingPhaseOfRun = { open: false };
    const snapshot: ClipboardSnapshot = { text: '', owed: false };
    try {
      await this.waitForPrevious(ticket, tag);
      // Cancelled while waiting: nothing of this run has happened yet, so nothing more should.
      if (controller.signal.aborted) throw new Error(CANCELLED);
      await this.captureSteps(kind, tag, settings, controller.signal, write, ticket, loading, snapshot);
    } catch (error) {
      // A run that ended before its paste gives the clipboard back at once.
      await this.restoreClipboard(tag, snapshot);
      await this.endLoading(tag, loading, 'error');
      const message = messageOf(error);
      if (message.includes('cancelled') || message.includes('Cancelled') || controller.signal.aborted) {
        console.info(`${tag} Cancelled by user`);
        write(() => state.setError(CANCELLED));
      } else {
        console.error(`${tag} ERROR:`, message);
        write(() => state.setError(message));
        this.reportFailure(tag, kind, message, settings);
        if (settings.soundEnabled) await this.playSound(tag, 'error');
      }
      write(() => state.reset());
    } finally {
      await this.endLoading(tag, loading, 'error');
      write(() => state.setAbortController(null));
      if (settings.loadingEnabled) await this.quietly(tag, 'Could not hide loading:', () => this.desktop.hideLoading());
      if (kind === 'popup') write(() => state.setTranslating(false));
      ticket.finish();
      if (runId) this.guard?.runFinished(runId, ticket.lingerMs);
    }
  }

  private async captureSteps(
    kind: RunKind,
    tag: string,
    settings: Settings,
    signal: AbortSignal,
    write: (change: () => void) => void,
    ticket: RunTicket,
    loading: LoadingPhaseOfRun,
    snapshot: ClipboardSnapshot,
  ): Promise<void> {
    const state = this.state;
    const desktop = this.desktop;
    // Popup runs leave the result on the clipboard: that is what they are for.
    const restoring = settings.restoreClipboard && kind !== 'popup';
    if (settings.soundEnabled) await this.playSound(tag, 'start');
    if (settings.loadingEnabled) {
      // Sent before the window shows, so an existing loading window restarts its count while still hidden.
      loading.open = true;
      await this.loadingReport.start(tag, kind === 'enhance');
      const shown = await this.quietly(tag, 'Could not show loading:', () => desktop.showLoading());
      if (shown) {
        // The same request as the loading window's cancel button, so every window hears it alike.
        this.escape.take(() => {
          console.info(`${tag} Escape pressed, cancelling...`);
          this.emit(TRANSLATION_CANCEL_EVENT, null).catch((error) => {
            console.warn(`${tag} Could not send cancel:`, messageOf(error));
            state.cancelTranslation();
          });
        });
      }
    }

    console.info(`${tag} Step 0: Getting target app...`);
    let terminal = false;
    // Where the window cannot be named it may be a terminal, which Control+C would interrupt.
    let unnamed = false;
    try {
      const app = await desktop.getTargetApp();
      terminal = isTerminalApp(app) || (await this.windowClassIsTerminal(tag));
      console.info(`${tag} Target app:`, app, '| Terminal:', terminal);
    } catch (error) {
      unnamed = true;
      console.warn(`${tag} Could not get target app:`, messageOf(error));
    }

    // The window the text comes from: the paste goes there or nowhere.
    const source = kind === 'popup' ? null : await this.focusedWindow(tag);
    if (source) console.info(`${tag} Source window:`, source);

    const text = terminal
      ? await this.captureFromTerminal(tag, write)
      : await this.captureWithCopy(tag, write, restoring, snapshot, unnamed);

    write(() => state.setTranslationStatus('translating'));
    const apiKey = currentApiKey(settings) ?? '';
    let record: TranslationRecord;
    // A popup run whose answer streams: its popup is open already and follows the answer.
    let feed: PopupFeed | null = null;
    if (kind === 'enhance') {
      console.info('[Enhance] Step 3: API call... Target:', settings.targetLang);
      const result = usableResult(await this.engine.enhanceText({
        text,
        targetLang: settings.targetLang,
        apiKey,
        provider: settings.provider,
        model: settings.model,
        customBaseURL: settings.customBaseURL,
        signal,
      }));
      record = { original: text, translated: result.translatedText, sourceLang: 'auto', targetLang: settings.targetLang };
    } else if (kind === 'popup' && streamsAnswer(settings.provider)) {
      console.info(`${tag} Step 3: API call, shown in the popup as it arrives...`);
      feed = new PopupFeed(this.handover, this.emit, this.translationRecord(text, { translatedText: '' }, settings), tag);
      record = await this.streamIntoPopup(feed, text, settings, signal);
    } else {
      console.info(`${tag} Step 3: API call...`);
      const result = usableResult(await this.engine.translateText({ ...this.translationRequest(text, settings), signal }));
      record = this.translationRecord(text, result, settings);
    }
    console.info(`${tag} Result:`, head(record.translated));
    state.setTranslation(record);

    // With the clipboard to be given back, a terminal run leaves it alone: it pastes through the
    // primary selection.
    // A paste with Control+V must wait until the clipboard names this program the owner of the
    // result: the count before the write, to see the change the write makes.
    const pasting = kind !== 'popup' && !terminal;
    let countBeforeWrite: number | null = null;
    if (!(restoring && terminal)) {
      console.info(`${tag} Step 4: Write clipboard...`);
      if (pasting) countBeforeWrite = await this.clipboard.changeCount();
      const written = await this.clipboard.write(record.translated);
      if (restoring) snapshot.owed = true;
      // The paste would insert whatever the clipboard still holds: the user's old content. A
      // popup run goes on (its window shows the result), and a terminal pastes another selection.
      if (!written && kind !== 'popup' && !terminal) throw new Error(CLIPBOARD_WRITE_FAILED);
    }

    if (feed) {
      write(() => state.setTranslationStatus('done'));
      await feed.complete(record);
    } else if (kind === 'popup') {
      console.info(`${tag} Popup mode - showing popup...`);
      write(() => state.setTranslationStatus('done'));
      await this.handover.offer(record);
      try {
        await desktop.showPopup();
      } catch (error) {
        this.handover.withdraw(record);
        throw error;
      }
      await this.sleep(POPUP_HANDOVER_MS);
      await this.emit(TRANSLATION_RESULT_EVENT, record);
    } else {
      if (source && (await this.focusedWindow(tag)) !== source) {
        // Pasting now would type into whatever the user went on to; the result waits on the
        // clipboard instead, and is not taken back from there.
        console.warn(`${tag} The focus moved to another window: nothing is pasted`);
        snapshot.owed = false;
        if (restoring && terminal) await this.clipboard.write(record.translated);
        throw new Error(WINDOW_CHANGED);
      }
      if (terminal) {
        await this.pasteIntoTerminal(tag, write, record.translated);
      } else {
        console.info(`${tag} Step 5: Simulate paste...`);
        write(() => state.setTranslationStatus('pasting'));
        if (countBeforeWrite !== null) await this.clipboard.awaitChange(countBeforeWrite, OWN_CLIPBOARD_LIMIT_MS);
        // Listening starts before the keystroke, so the target's fetch cannot slip by unseen.
        const fetched = restoring ? this.clipboard.awaitFetch('clipboard', RESTORE_FETCH_LIMIT_MS) : null;
        try {
          await desktop.simulatePaste();
        } catch (error) {
          const message = messageOf(error);
          console.error(`${tag} Paste FAILED:`, message);
          throw new Error(`Paste failed: ${message}`);
        }
        console.info(`${tag} Paste OK`);
        if (fetched) await this.restoreClipboard(tag, snapshot, await fetched);
      }
      write(() => state.setTranslationStatus('done'));
      this.scheduleReset(ticket, tag);
    }

    await this.endLoading(tag, loading, 'done');
    console.info(`${tag} SUCCESS!`);
    if (settings.soundEnabled) await this.playSound(tag, 'success');
  }

  /** Whether the focused window's class names a terminal; false where it cannot be read. */
  private async windowClassIsTerminal(tag: string): Promise<boolean> {
    try {
      const names = await this.desktop.getTargetWindowClass();
      const terminal = names.some(isTerminalApp);
      if (terminal) console.info(`${tag} Window class:`, names.join(' '));
      return terminal;
    } catch (error) {
      console.warn(`${tag} Could not get the window class:`, messageOf(error));
      return false;
    }
  }

  /**
   * A popup run's translation, shown in the popup window while it arrives: the window opens with
   * the original at once. A failure or a cancel leaves what arrived on show, with the reason.
   */
  private async streamIntoPopup(
    feed: PopupFeed,
    text: string,
    settings: Settings,
    signal: AbortSignal,
  ): Promise<TranslationRecord> {
    // Its own stop, so that the request ends too when the window cannot be shown.
    const stop = new AbortController();
    const onCancel = () => stop.abort();
    if (signal.aborted) stop.abort();
    else signal.addEventListener('abort', onCancel, { once: true });
    const answer = this.engine.translateText({
      ...this.translationRequest(text, settings),
      signal: stop.signal,
      onText: feed.update,
    });
    // Settled below; until then a failure must not count as unhandled.
    answer.catch(() => {});
    try {
      await feed.open();
      try {
        await this.desktop.showPopup();
      } catch (error) {
        feed.withdraw();
        stop.abort();
        throw error;
      }
      return this.translationRecord(text, usableResult(await answer), settings);
    } catch (error) {
      await feed.fail(signal.aborted ? CANCELLED : messageOf(error));
      throw error;
    } finally {
      signal.removeEventListener('abort', onCancel);
    }
  }

  /**
   * The focused window's identity; null where the session names none (the paste then goes
   * wherever the focus is) and "" when the lookup failed, which matches no window.
   */
  private async focusedWindow(tag: string): Promise<string | null> {
    try {
      return await this.desktop.getFocusedWindow();
    } catch (error) {
      console.warn(`${tag} Could not get the focused window:`, messageOf(error));
      return '';
    }
  }

  /** The selection by the copy keystroke, read back from the clipboard. */
  private async captureWithCopy(
    tag: string,
    write: (change: () => void) => void,
    restoring: boolean,
    snapshot: ClipboardSnapshot,
    unnamedWindow: boolean,
  ): Promise<string> {
    const state = this.state;
    // The copy keystroke replaces the clipboard's text, so it is kept first when it is to come back.
    if (restoring) snapshot.text = await this.clipboard.read();
    console.info(`${tag} Step 1: Simulate copy...`);
    write(() => state.setTranslationStatus('copying'));
    // When the application has nothing selected, Control+C leaves the clipboard alone; the counter
    // tells that apart from a fresh copy, so old clipboard text is never taken for the selection.
    const copied = await this.watchCopy();
    try {
      await (unnamedWindow ? this.desktop.simulateTerminalSafeCopy() : this.desktop.simulateCopy());
    } catch (error) {
      const message = messageOf(error);
      console.error(`${tag} Copy FAILED:`, message);
      throw new Error(`Copy failed: ${message}`);
    }
    console.info(`${tag} Copy OK`);
    const countAfter = await copied.taken();

    console.info(`${tag} Step 2: Read clipboard...`);
    if (copied.before !== null && countAfter !== null && copied.before === countAfter) {
      console.info(`${tag} Clipboard unchanged after copy: nothing was selected`);
      throw new Error(NO_TEXT_SELECTED);
    }
    if (restoring) snapshot.owed = true;
    const text = await this.clipboard.read();
    console.info(`${tag} Text:`, head(text));
    if (text.trim() === '') throw new Error(NO_TEXT_SELECTED);
    return text;
  }

  /**
   * Starts watching the clipboard before a copy keystroke. `taken()` ends as soon as some program
   * has taken the clipboard since (the application answering the copy) or after the copy's time
   * limit, and gives the change count then (equal to `before` when nothing was copied). Where
   * changes cannot be watched it only lets the application have its moment, and gives null.
   */
  private async watchCopy(): Promise<{ before: number | null; taken: () => Promise<number | null> }> {
    const before = await this.clipboard.changeCount();
    // Asked before the keystroke, with the count from before it: even a copy made before the
    // back end hears this request is seen.
    const change = before === null ? null : this.clipboard.awaitChange(before, COPY_WAIT_LIMIT_MS);
    return {
      before,
      taken: async () => {
        const after = change ? await change : null;
        if (after === null) await this.sleep(COPY_SETTLE_UNWATCHED_MS);
        return after;
      },
    };
  }

  /**
   * The selection of the terminal in front, without any keystroke: Control+C would interrupt
   * the program running there. An X terminal offers its selected text as the primary selection
   * the moment it is selected; when another program owns that selection, nothing is selected.
   */
  private async captureFromTerminal(tag: string, write: (change: () => void) => void): Promise<string> {
    console.info(`${tag} Step 1: Read terminal selection...`);
    write(() => this.state.setTranslationStatus('copying'));
    const text = await this.clipboard.readForegroundSelection();
    console.info(`${tag} Text:`, head(text));
    if (text.trim() === '') throw new Error(NO_TEXT_SELECTED);
    return text;
  }

  /**
   * Puts the result at the terminal's cursor: the program offers it as the primary selection
   * and the terminal pastes that on Shift+Insert. The line is not cleared first: the selection
   * was usually output rather than the line being typed, and no key clears a line in every
   * program a terminal may run (an editor or a remote shell takes Control+U differently).
   */
  private async pasteIntoTerminal(tag: string, write: (change: () => void) => void, text: string): Promise<void> {
    console.info(`${tag} Terminal detected - pasting with Shift+Insert...`);
    write(() => this.state.setTranslationStatus('pasting'));
    // Without the offer, Shift+Insert would paste the terminal's own selection back.
    // The write returns once the selection is this program's (on X11 once the server names it the
    // owner; on Wayland once the offer has gone out), so the keystroke follows at once.
    if (!(await this.clipboard.writePrimary(text))) {
      throw new Error('Terminal replace failed: the text could not be offered for pasting');
    }
    try {
      await this.desktop.simulateTerminalReplace();
    } catch (error) {
      const message = messageOf(error);
      console.error(`${tag} Terminal replace FAILED:`, message);
      throw new Error(`Terminal replace failed: ${message}`);
    }
    console.info(`${tag} Terminal replace OK`);
  }

  /**
   * Gives the clipboard back the text it held before the run, once the target has fetched the
   * replacement (or at once when the run ended without a paste). When another program has
   * taken the clipboard meanwhile, its newer content stays.
   */
  private async restoreClipboard(tag: string, snapshot: ClipboardSnapshot, outcome?: FetchOutcome): Promise<void> {
    if (!snapshot.owed) return;
    snapshot.owed = false;
    if (outcome === 'lost') {
      console.info(`${tag} Clipboard taken by another program, not restored`);
      return;
    }
    if (snapshot.text === '') await this.clipboard.clear();
    else await this.clipboard.write(snapshot.text);
    if (outcome === undefined) console.info(`${tag} Clipboard restored`);
    else console.info(`${tag} Clipboard restored after the paste:`, outcome);
  }

  /** The run's loading phase is over: the window says how it ended and Escape goes back to the user. */
  private async endLoading(tag: string, loading: LoadingPhaseOfRun, phase: 'done' | 'error'): Promise<void> {
    if (!loading.open) return;
    loading.open = false;
    await this.loadingReport.end(tag, phase);
    await this.escape.release();
  }

  private translationRequest(text: string, settings: Settings): TranslationRequest {
    return {
      text,
      sourceLang: settings.sourceLang,
      targetLang: settings.targetLang,
      apiKey: currentApiKey(settings) ?? '',
      provider: settings.provider,
      model: settings.model,
      customBaseURL: settings.customBaseURL,
    };
  }

  private translationRecord(text: string, result: TranslationResult, settings: Settings): TranslationRecord {
    return {
      original: text,
      translated: result.translatedText,
      sourceLang: result.detectedLang ?? settings.sourceLang,
      targetLang: settings.targetLang,
    };
  }

  private begin(): RunTicket {
    const running = this.current && !this.current.finished ? this.current : null;
    const ticket = new RunTicket(running);
    this.current = ticket;
    return ticket;
  }

  /** Keystrokes of two runs must never interleave, so a run waits for its predecessor's last step. */
  private async waitForPrevious(ticket: RunTicket, tag: string): Promise<void> {
    const previous = ticket.previous;
    ticket.previous = null;
    if (!previous || previous.finished) return;
    console.info(`${tag} Waiting for the previous run to finish...`);
    await previous.done;
  }

  /** Changes the run state only while `ticket` is still this page's newest run. */
  private writeFor(ticket: RunTicket, change: () => void): void {
    if (this.current === ticket) change();
  }

  /** Leaves "done" on show for a while; a newer run owns the state by then and is left alone. */
  private scheduleReset(ticket: RunTicket, tag: string): void {
    // The other windows (the loading window holds the shortcuts by now) wait as long.
    ticket.lingerMs = RESET_AFTER_DONE_MS;
    void this.sleep(RESET_AFTER_DONE_MS).then(() =>
      this.writeFor(ticket, () => {
        console.info(`${tag} ${READY_AGAIN}`);
        this.state.reset();
      }),
    );
  }

  /** Clears a previous run's message without touching the status. */
  private clearError(): void {
    const state = this.state;
    batch(() => {
      const status = state.run.value.translationStatus;
      state.setError(null);
      state.setTranslationStatus(status);
    });
  }

  /**
   * Tells the user why a run failed, in a desktop notification, when the settings ask for it:
   * the run state's error is cleared at once and no window may be showing. Never awaited: the
   * notification service must not hold up the run's end.
   */
  private reportFailure(tag: string, kind: RunKind, message: string, settings: Settings): void {
    if (!settings.notifyOnFailure) return;
    const notice = failureNotice(kind, message, settings.provider);
    if (!notice) return;
    this.notify(notice.title, notice.body).catch((error) =>
      console.warn(`${tag} Could not show the failure notification:`, messageOf(error)),
    );
  }

  private async playSound(tag: string, soundType: SoundType): Promise<void> {
    await this.quietly(tag, 'Could not play sound:', () => this.desktop.playSound(soundType));
  }

  /** Runs a cosmetic step whose failure must never end the run; false when it failed. */
  private async quietly(tag: string, what: string, action: () => Promise<unknown>): Promise<boolean> {
    try {
      await action();
      return true;
    } catch (error) {
      console.warn(`${tag} ${what}`, messageOf(error));
      return false;
    }
  }
}
