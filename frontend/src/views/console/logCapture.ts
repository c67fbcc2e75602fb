// The settings window's console: a copy of this page instance's own log lines, the newest kept.
// Every call still reaches the web view's developer console (and the program's standard output)
// unchanged; the capture only looks on.

import { signal, type ReadonlySignal } from '@preact/signals';
import { formatLogLine } from '../../logFormat';

export type LogLevel = 'info' | 'warn' | 'error';

/** The console methods captured, with the mark their lines carry. `log` is info like `info`. */
const CAPTURED_METHODS = { log: 'LOG', info: 'LOG', warn: 'WARN', error: 'ERR' } as const;
type CapturedMethod = keyof typeof CAPTURED_METHODS;

/** The newest lines kept: each new line follows the 50 most recent earlier ones. */
export const MAX_CONSOLE_LINES = 51;

/** Lines whose message holds any of these are left out: start-up chatter the user cannot act on. */
export const LOG_FILTERS: readonly string[] = Object.freeze([
  '[Shortcut]',
  '[Settings] Loading settings',
  '[Settings] Loaded:',
  '[Settings] Setting legacy',
  '[Settings] Loading API',
  '[Settings] Saving settings',
  '[Settings] Saved successfully',
  '[AutoSave]',
  'Ready |',
  'RegisterEventHotKey failed',
  'Unable to register hotkey',
]);

/**
 * Shown although a filter matches: a shortcut that could not be registered does nothing when
 * pressed, and the console is where the user looks for the reason; which way the session's
 * shortcuts work explains why a key combination does or does not reach the program.
 */
export const SHOWN_DESPITE_FILTERS: readonly string[] = Object.freeze(['[Shortcut] Failed to register', "[Shortcut] This session's shortcuts"]);

export function isFiltered(message: string): boolean {
  if (SHOWN_DESPITE_FILTERS.some((fragment) => message.includes(fragment))) return false;
  return LOG_FILTERS.some((fragment) => message.includes(fragment));
}

/** Time of day as "14:03:07": 24-hour clock, two digits each, midnight as 00. */
export function clockTime(date: Date): string {
  return date.toLocaleTimeString('en-US', {
    hourCycle: 'h23',
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
  });
}

/** "14:03:07 [LOG] [Translate] Copy OK" */
export function consoleLine(date: Date, mark: string, message: string): string {
  return `${clockTime(date)} [${mark}] ${message}`;
}

export class LogCapture {
  private readonly lineList = signal<readonly string[]>([]);
  private readonly replaced = new Map<CapturedMethod, { original: Console[CapturedMethod]; wrapper: Console[CapturedMethod] }>();
  private target: Console | null = null;

  /** `now` is given by tests that fix the clock. */
  constructor(private readonly now: () => Date = () => new Date()) {}

  get lines(): ReadonlySignal<readonly string[]> {
    return this.lineList;
  }

  /** Starts capturing `target`'s output; calling it again while started does nothing. */
  start(target: Console = console): void {
    if (this.replaced.size > 0) return;
    for (const method of Object.keys(CAPTURED_METHODS) as CapturedMethod[]) {
      const original = target[method];
      const mark = CAPTURED_METHODS[method];
      const wrapper = (...values: unknown[]) => {
        original.apply(target, values);
        this.capture(mark, values);
      };
      target[method] = wrapper;
      this.replaced.set(method, { original, wrapper });
    }
    this.target = target;
  }

  /** Puts the replaced outputs back (only where nobody has replaced them again since). */
  stop(): void {
    const target = this.target;
    if (!target) return;
    for (const [method, { original, wrapper }] of this.replaced) {
      if (target[method] === wrapper) target[method] = original;
    }
    this.replaced.clear();
    this.target = null;
  }

  clear(): void {
    this.lineList.value = [];
  }

  private capture(mark: string, values: unknown[]): void {
    // Never let the console panel break the caller's log call.
    try {
      const message = formatLogLine(values);
      if (isFiltered(message)) return;
      const line = consoleLine(this.now(), mark, message);
      this.lineList.value = [...this.lineList.value.slice(-(MAX_CONSOLE_LINES - 1)), line];
    } catch {
      /* a value that cannot be rendered leaves no line */
    }
  }
}
