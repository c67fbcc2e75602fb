// Log lines are "[Tag] text value value": structured values are written as compact JSON, so a
// line reads the same in the console panel and in the program's standard output.
type ConsoleMethod = 'log' | 'info' | 'warn' | 'error' | 'debug';

export function formatLogValue(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value instanceof Error) return value.message;
  if (value === undefined) return 'undefined';
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

export function formatLogLine(values: unknown[]): string {
  return values.map(formatLogValue).join(' ');
}

export function installLogFormatting(target: Console = console): void {
  for (const method of ['log', 'info', 'warn', 'error', 'debug'] as ConsoleMethod[]) {
    const original = target[method].bind(target);
    target[method] = (...values: unknown[]) => original(formatLogLine(values));
  }
}
