// What a page's runs offer its views and shortcuts: the runs on the selection, the translation of
// the clipboard and the settings window's checks, each in a module of its own, over one set of
// services for the page. The run state's signals are read here; no operation ever throws.

import { computed, type ReadonlySignal } from '@preact/signals';
import type { AppState, RunStatus, TranslationRecord } from '../state/appState';
import { copyResult, translateFromClipboard } from './clipboardTranslation';
import { resolveDeps, type RunDeps, type WorkflowDeps } from './runContext';
import { testApiKey, testClipboard, testSimulateCopy, type SelfTestResult } from './selfTests';
import { runOnSelection } from './selectionRun';

export class Workflows {
  readonly isTranslating: ReadonlySignal<boolean>;
  readonly translationStatus: ReadonlySignal<RunStatus>;
  readonly currentTranslation: ReadonlySignal<TranslationRecord | null>;
  readonly error: ReadonlySignal<string | null>;

  private readonly deps: RunDeps;

  constructor(state: AppState, deps: WorkflowDeps = {}) {
    this.deps = resolveDeps(state, deps);
    this.isTranslating = computed(() => state.run.value.isTranslating);
    this.translationStatus = computed(() => state.run.value.translationStatus);
    this.currentTranslation = computed(() => state.run.value.currentTranslation);
    this.error = computed(() => state.run.value.error);
  }

  /** Translates the selection and pastes the translation over it. */
  translate(): Promise<void> {
    return runOnSelection(this.deps, 'replace');
  }

  /** Translates the selection and shows the translation in the popup window. */
  translatePopup(): Promise<void> {
    return runOnSelection(this.deps, 'popup');
  }

  /** Rewrites the selection as a clearer prompt and pastes it over the selection. */
  enhance(): Promise<void> {
    return runOnSelection(this.deps, 'enhance');
  }

  /** Translates what the clipboard holds and puts the translation back on the clipboard. */
  translateFromClipboard(): Promise<void> {
    return translateFromClipboard(this.deps);
  }

  /** Puts the last result on the clipboard; false when there is none. */
  copyResult(): Promise<boolean> {
    return copyResult(this.deps);
  }

  testApiKey(): Promise<SelfTestResult> {
    return testApiKey(this.deps);
  }

  testClipboard(): Promise<SelfTestResult> {
    return testClipboard(this.deps);
  }

  testSimulateCopy(): Promise<SelfTestResult> {
    return testSimulateCopy(this.deps);
  }
}
