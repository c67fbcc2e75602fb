// What a run works with: the page's state and the services it acts through (the given ones, the
// real ones for the rest), and the one object that every step of a run is handed.

import { emit as emitEvent, listen as listenEvent } from '../bridge/event';
import { notify as notifyDesktop } from '../bridge/notification';
import {
  enhanceText as engineEnhanceText,
  translateText as engineTranslateText,
  type EnhanceRequest,
  type TranslationRequest,
  type TranslationResult,
} from '../engine/translate';
import type { AppState, Settings } from '../state/appState';
import { ClipboardAccess } from './clipboardAccess';
import { DesktopCommands } from './desktopCommands';
import { GlobalEscapeKey, type EscapeKey } from './escapeKey';
import type { RunKind } from './failureNotice';
import { LoadingReport } from './loadingReport';
import { PopupHandover } from './popupHandover';
import type { RunGuard } from './runGuard';
import { RunSequence, type RunTicket } from './runSequence';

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

/** The page's state and every service a run uses; one set for each page. */
export interface RunDeps extends Required<Omit<WorkflowDeps, 'guard'>> {
  state: AppState;
  guard: RunGuard | null;
  /** The page's runs in the order they began. */
  sequence: RunSequence;
}

function defaultSleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export function resolveDeps(state: AppState, deps: WorkflowDeps): RunDeps {
  const emit = deps.emit ?? emitEvent;
  return {
    state,
    engine: deps.engine ?? { translateText: engineTranslateText, enhanceText: engineEnhanceText },
    clipboard: deps.clipboard ?? new ClipboardAccess(),
    desktop: deps.desktop ?? new DesktopCommands(),
    emit,
    sleep: deps.sleep ?? defaultSleep,
    guard: deps.guard ?? null,
    handover: deps.handover ?? new PopupHandover({ emit, listen: listenEvent }),
    escape: deps.escape ?? new GlobalEscapeKey(),
    loadingReport: deps.loadingReport ?? new LoadingReport({ emit, listen: listenEvent }),
    notify: deps.notify ?? notifyDesktop,
    sequence: new RunSequence(),
  };
}

/** A run as it is known before it begins: enough to say why it could not start. */
export interface RunBasis {
  deps: RunDeps;
  kind: RunKind;
  /** Starts each of the run's log lines: "[Translate]" or "[Enhance]". */
  tag: string;
  /** The settings as the run began; a change during the run does not reach it. */
  settings: Settings;
}

/** A run under way, as each of its steps is handed it. */
export interface Run extends RunBasis {
  ticket: RunTicket;
  /** Changes the run state only while this run is still the page's newest. */
  write: (change: () => void) => void;
}

/** Whether the loading window shows this run at work (and Escape cancels it). */
export interface LoadingPhaseOfRun {
  open: boolean;
}

/** The clipboard's text from before the run, while the run still owes it back. */
export interface ClipboardSnapshot {
  text: string;
  /** The run has changed the clipboard and not yet given the text back. */
  owed: boolean;
}

/** A run on the selection (replace, popup, enhance): the user may cancel it, and it owes things back. */
export interface SelectionRun extends Run {
  signal: AbortSignal;
  /** The clipboard gets its text from before the run back; popup runs leave the result there. */
  restoring: boolean;
  loading: LoadingPhaseOfRun;
  snapshot: ClipboardSnapshot;
}

/** Takes the run's place in the page's sequence of runs. */
export function beginRun(basis: RunBasis): Run {
  const { sequence } = basis.deps;
  const ticket = sequence.begin();
  return { ...basis, ticket, write: (change) => sequence.writeFor(ticket, change) };
}
