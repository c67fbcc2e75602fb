// A run on the selection, started by a shortcut: translate and paste over it (replace), translate
// into the popup window (popup), or rewrite it as a clearer prompt and paste that (enhance). Every
// step reports into the page's AppState and the log; a run never throws to its caller.

import { batch } from '@preact/signals';
import { RunCancelled, messageOf, wasCancelled } from '../errors';
import { PROVIDERS } from '../engine/providers';
import { captureWithCopy } from './capture';
import { restoreClipboard } from './clipboardRestore';
import { replaceSelection, showInPopup, writeResult } from './delivery';
import type { RunKind } from './failureNotice';
import { beginRun, type RunDeps, type SelectionRun } from './runContext';
import { endLoading, playSound, quietly, reportFailure, startLoading } from './runFeedback';
import { CANCELLED, NO_API_KEY, head } from './runMessages';
import { clearError } from './runReset';
import { callService, hasApiKey } from './serviceCall';
import { findTarget, focusedWindow } from './target';
import { captureFromTerminal } from './terminalPath';

export async function runOnSelection(deps: RunDeps, kind: Exclude<RunKind, 'clipboard'>): Promise<void> {
  const state = deps.state;
  const enhancing = kind === 'enhance';
  const tag = enhancing ? '[Enhance]' : '[Translate]';
  const settings = state.settings.value;
  const basis = { deps, kind, tag, settings };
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
    reportFailure(basis, NO_API_KEY);
    return;
  }
  if (state.run.value.isTranslating) return;
  if (deps.guard?.othersRunning()) {
    console.info(`${tag} Another window is running, skipping...`);
    return;
  }

  const controller = new AbortController();
  const runId = deps.guard?.runStarted();
  const run: SelectionRun = {
    ...beginRun(basis),
    signal: controller.signal,
    // Popup runs leave the result on the clipboard: that is what they are for.
    restoring: settings.restoreClipboard && kind !== 'popup',
    loading: { open: false },
    snapshot: { text: '', owed: false },
  };
  const write = run.write;
  batch(() => {
    state.setAbortController(controller);
    state.setTranslating(true);
    state.setEnhancing(enhancing);
    clearError(state);
  });

  try {
    await deps.sequence.waitForPrevious(run.ticket, tag);
    // Cancelled while waiting: nothing of this run has happened yet, so nothing more should.
    if (controller.signal.aborted) throw new RunCancelled(CANCELLED);
    await runSteps(run);
  } catch (error) {
    // A run that ended before its paste gives the clipboard back at once.
    await restoreClipboard(run);
    await endLoading(run, 'error');
    if (wasCancelled(error, controller.signal)) {
      console.info(`${tag} Cancelled by user`);
      write(() => state.setError(CANCELLED));
    } else {
      const message = messageOf(error);
      console.error(`${tag} ERROR:`, message);
      write(() => state.setError(message));
      reportFailure(run, message);
      if (settings.soundEnabled) await playSound(run, 'error');
    }
    write(() => state.reset());
  } finally {
    await endLoading(run, 'error');
    write(() => state.setAbortController(null));
    if (settings.loadingEnabled) await quietly(run, 'Could not hide loading:', () => deps.desktop.hideLoading());
    if (kind === 'popup') write(() => state.setTranslating(false));
    run.ticket.finish();
    if (runId) deps.guard?.runFinished(runId, run.ticket.lingerMs);
  }
}

/** The run's steps from its start signals to its result in place. */
async function runSteps(run: SelectionRun): Promise<void> {
  const { deps, kind, tag, settings } = run;
  const state = deps.state;
  if (settings.soundEnabled) await playSound(run, 'start');
  if (settings.loadingEnabled) await startLoading(run);

  const target = await findTarget(run);
  // The window the text comes from: the paste goes there or nowhere.
  const source = kind === 'popup' ? null : await focusedWindow(run);
  if (source) console.info(`${tag} Source window:`, source);
  const text = target.terminal ? await captureFromTerminal(run) : await captureWithCopy(run, target.unnamed);

  // A popup run whose answer streams comes with its feed: its popup is open already and follows the answer.
  const { record, feed } = await callService(run, text);
  console.info(`${tag} Result:`, head(record.translated));
  state.setTranslation(record);

  const countBeforeWrite = await writeResult(run, record, target.terminal);
  if (feed) {
    run.write(() => state.setTranslationStatus('done'));
    await feed.complete(record);
  } else if (kind === 'popup') {
    await showInPopup(run, record);
  } else {
    await replaceSelection(run, record, { terminal: target.terminal, source }, countBeforeWrite);
  }

  await endLoading(run, 'done');
  console.info(`${tag} SUCCESS!`);
  if (settings.soundEnabled) await playSound(run, 'success');
}
