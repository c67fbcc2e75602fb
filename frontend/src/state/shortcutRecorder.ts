// Recording a new accelerator in the settings window: the user presses the combination, and
// releasing a key commits it once it has at least two parts.

import { batch, signal, type ReadonlySignal } from '@preact/signals';
import type { AppState } from './appState';
import { formatShortcut } from './formatShortcut';
import { shortcutProblem } from './shortcutRules';

export type RecordTarget = 'translate' | 'popup' | 'enhance';

/** The parts of a keyboard event the recorder reads; a DOM KeyboardEvent fits. */
export interface RecorderKeyEvent {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  preventDefault(): void;
  stopPropagation(): void;
  stopImmediatePropagation?(): void;
}

/** Fewer parts would be a bare key or a bare modifier, which would swallow normal typing. */
export const MIN_ACCELERATOR_PARTS = 2;

const MODIFIER_KEYS = new Set(['Meta', 'Control', 'Alt', 'Shift']);

/**
 * Key values an accelerator cannot hold as they come: the space character would be read as no key
 * at all, and "+" is the accelerator's own separator. The back end knows both by these names.
 */
const KEY_NAMES: Readonly<Record<string, string>> = { ' ': 'Space', Spacebar: 'Space', '+': 'Plus' };

function keyName(key: string): string {
  return KEY_NAMES[key] ?? (key.length === 1 ? key.toUpperCase() : key);
}

/** The accelerator parts of one key-down: held modifiers in fixed order, then the key unless it is a modifier. */
export function capturedKeys(event: Pick<RecorderKeyEvent, 'key' | 'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey'>): string[] {
  const parts: string[] = [];
  // The Meta key (Windows/Command key) stands for the platform's main modifier.
  if (event.metaKey) parts.push('CommandOrControl');
  else if (event.ctrlKey) parts.push('Control');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  if (!MODIFIER_KEYS.has(event.key)) parts.push(keyName(event.key));
  return parts;
}

export class ShortcutRecorder {
  private readonly recordTarget = signal<RecordTarget | null>(null);
  private readonly keys = signal<readonly string[]>([]);

  /**
   * `onCommit` receives the toast text ("Shortcut set: ...") and the accelerator each time a
   * recording is stored in `state`; `onRefuse` the reason a combination cannot be a shortcut.
   */
  constructor(
    private readonly state: AppState,
    private readonly onCommit: (message: string, accelerator: string) => void = () => {},
    private readonly onRefuse: (message: string) => void = () => {},
  ) {}

  /** The row being recorded, or null when idle. */
  get target(): ReadonlySignal<RecordTarget | null> {
    return this.recordTarget;
  }

  /** The parts pressed so far in this recording. */
  get captured(): ReadonlySignal<readonly string[]> {
    return this.keys;
  }

  /** Starts recording for one row, taking over from any row that was recording. */
  start(target: RecordTarget): void {
    batch(() => {
      this.recordTarget.value = target;
      this.keys.value = [];
    });
  }

  cancel(): void {
    batch(() => {
      this.recordTarget.value = null;
      this.keys.value = [];
    });
  }

  /** Handles a key-down; returns true when it was taken for the recording (and stopped). */
  keyDown(event: RecorderKeyEvent): boolean {
    if (this.recordTarget.value === null) return false;
    event.preventDefault();
    event.stopPropagation();
    event.stopImmediatePropagation?.();
    this.keys.value = capturedKeys(event);
    return true;
  }

  /** Handles a key-up; returns the accelerator when this release committed one, else null. */
  keyUp(event: RecorderKeyEvent): string | null {
    const target = this.recordTarget.value;
    if (target === null) return null;
    event.preventDefault();
    if (this.keys.value.length < MIN_ACCELERATOR_PARTS) return null;
    const accelerator = this.keys.value.join('+');
    const problem = shortcutProblem(accelerator);
    if (problem !== null) {
      // Not stored: recording goes on for a combination that can be one.
      this.keys.value = [];
      this.onRefuse(`${formatShortcut(accelerator)} cannot be a shortcut: ${problem}`);
      return null;
    }
    batch(() => {
      if (target === 'translate') this.state.setShortcut(accelerator);
      else if (target === 'popup') this.state.setPopupShortcut(accelerator);
      else this.state.setEnhanceShortcut(accelerator);
      this.recordTarget.value = null;
      this.keys.value = [];
    });
    this.onCommit(`Shortcut set: ${formatShortcut(accelerator)}`, accelerator);
    return accelerator;
  }

  /**
   * Listens on `target` (the window) in the capture phase, so a recording sees every key before
   * any control does. Returns the function that stops listening.
   */
  listen(target: EventTarget): () => void {
    const down = (event: Event) => this.keyDown(event as KeyboardEvent);
    const up = (event: Event) => this.keyUp(event as KeyboardEvent);
    target.addEventListener('keydown', down, true);
    target.addEventListener('keyup', up, true);
    return () => {
      target.removeEventListener('keydown', down, true);
      target.removeEventListener('keyup', up, true);
    };
  }
}
