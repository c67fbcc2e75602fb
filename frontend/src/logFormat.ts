// Log lines are "[Tag] text value value": structured values are written as compact JSON, so a
// line reads the same in the console panel and in the program's standard output.
import { messageOf } from './errors';

type ConsoleMethod = 'log' | 'info' | 'warn' | 'error' | 'debug';

export function formatLogLine(values: unknown[]): string {
  return values.map(messageOf).join(' ');
}

export function installLogFormatting(target: Console = console): void {
  for (const method of ['log', 'info', 'warn', 'error', 'debug'] as ConsoleMethod[]) {
    const original = target[method].bind(target);
    target[method] = (...values: unknown[]) => original(formatLogLine(values));
  }
}
