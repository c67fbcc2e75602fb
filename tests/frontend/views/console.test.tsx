import { signal } from '@preact/signals';
import { cleanup, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installLogFormatting } from '../../../frontend/src/logFormat';
import { ConsolePanel, lineKind } from '../../../frontend/src/views/console/ConsolePanel';
import { LOG_FILTERS, LogCapture, MAX_CONSOLE_LINES, clockTime } from '../../../frontend/src/views/console/logCapture';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** A console whose own output is recorded, with the page's log formatting installed as main.tsx does. */
function pageConsole() {
  const written: { method: string; values: unknown[] }[] = [];
  const target = {} as Console;
  for (const method of ['log', 'info', 'warn', 'error', 'debug'] as const) {
    target[method] = (...values: unknown[]) => written.push({ method, values });
  }
  installLogFormatting(target);
  return { target, written };
}

const AT = new Date(2026, 11, 15, 14, 3, 7);

function captured(now = () => AT) {
  const page = pageConsole();
  const capture = new LogCapture(now);
  capture.start(page.target);
  return { ...page, capture, lines: () => capture.lines.value };
}

describe('LogCapture', () => {
  it.each([
    ['info', ['[Translate] Copy OK'], '14:03:07 [LOG] [Translate] Copy OK'],
    ['log', ['[App] plain log'], '14:03:07 [LOG] [App] plain log'],
    ['warn', ['[ServerModels] Server not available'], '14:03:07 [WARN] [ServerModels] Server not available'],
    ['error', ['[Translate] ERROR:', 'Invalid API key'], '14:03:07 [ERR] [Translate] ERROR: Invalid API key'],
    ['info', ['[Settings] Target Lang:', 'de'], '14:03:07 [LOG] [Settings] Target Lang: de'],
    ['info', ['[Popup] Result:', { a: 1, b: [true, null] }], '14:03:07 [LOG] [Popup] Result: {"a":1,"b":[true,null]}'],
    ['info', ['[Settings] Sound:', false, 3, null], '14:03:07 [LOG] [Settings] Sound: false 3 null'],
    ['error', ['[Enhance] Failed:', new Error('Request timed out.')], '14:03:07 [ERR] [Enhance] Failed: Request timed out.'],
  ] as const)('%s %j is shown as %s', (method, values, line) => {
    const { target, lines } = captured();
    (target[method] as (...v: unknown[]) => void)(...values);
    expect(lines()).toEqual([line]);
  });

  it.each([
    [new Date(2026, 0, 1, 0, 0, 5), '00:00:05'],
    [new Date(2026, 0, 1, 9, 7, 0), '09:07:00'],
    [new Date(2026, 0, 1, 23, 59, 59), '23:59:59'],
  ])('clock of %s reads %s', (date, text) => {
    expect(clockTime(date)).toBe(text);
  });

  it('passes every call on unchanged to the developer console, captured or filtered', () => {
    const { target, written } = captured();
    target.warn('[Translate] Slow', { ms: 5 });
    target.info('[AutoSave] Settings saved');
    expect(written).toEqual([
      { method: 'warn', values: ['[Translate] Slow {"ms":5}'] },
      { method: 'info', values: ['[AutoSave] Settings saved'] },
    ]);
  });

  it.each<[string, boolean]>([
    ...LOG_FILTERS.map((fragment): [string, boolean] => [`a line holding ${fragment} somewhere`, false]),
    ['[Shortcut] Attempting to register: CommandOrControl+Alt+T', false],
    ['[Shortcut] Successfully registered', false],
    ['[Shortcut] Event received: {"state":"Pressed"}', false],
    ['[Settings] Loaded: {"provider":"groq"}', false],
    ['[Settings] No saved settings found', true],
    ['[Settings] Provider: groq', true],
    ['[Shortcut] Failed to register: Failed to register shortcut Control+Alt+X: the key combination is already taken by another program', true],
    ['Failed to unregister shortcut: gone', true],
    ['[API Test] Valid!', true],
  ])('"%s" is captured: %s', (message, shown) => {
    const { target, lines } = captured();
    target.error(message);
    expect(lines().length).toBe(shown ? 1 : 0);
  });

  it(`keeps the newest ${MAX_CONSOLE_LINES} lines, oldest first`, () => {
    const { target, lines } = captured();
    for (let i = 1; i <= 52; i++) target.info(`[Test] line ${i}`);
    expect(lines()).toHaveLength(51);
    expect(lines()[0]).toBe('14:03:07 [LOG] [Test] line 2');
    expect(lines()[50]).toBe('14:03:07 [LOG] [Test] line 52');
  });

  it('stops capturing and puts the outputs back; clear empties the list', () => {
    const { target, capture, lines, written } = captured();
    target.info('[Test] one');
    capture.clear();
    expect(lines()).toEqual([]);
    capture.stop();
    target.info('[Test] two');
    expect(lines()).toEqual([]);
    expect(written.at(-1)).toEqual({ method: 'info', values: ['[Test] two'] });
  });

  it('a value that cannot be rendered still reaches the developer console and breaks nothing', () => {
    const { target, written, lines } = captured();
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(() => target.info('[Test] cyclic', cyclic)).not.toThrow();
    expect(written).toHaveLength(1);
    expect(lines()[0]).toContain('[Test] cyclic [object Object]');
  });
});

describe('ConsolePanel', () => {
  it.each([
    ['14:03:07 [ERR] [Translate] ERROR: Invalid API key', 'error'],
    ['14:03:07 [ERR] [Enhance] ERROR: Invalid API key', 'error'],
    ['14:03:07 [LOG] [App] the text mentions [ERR] itself', 'error'],
    ['14:03:07 [WARN] [Enhance] slow', 'warning'],
    ['14:03:07 [LOG] [Enhance] Done', 'enhance'],
    ['14:03:07 [LOG] [Translate] Copy OK', 'plain'],
  ])('%s is drawn as %s', (line, kind) => {
    expect(lineKind(line)).toBe(kind);
    render(<ConsolePanel lines={signal([line])} onCopy={() => {}} onClear={() => {}} />);
    expect(screen.getByText(line).className).toContain(`console__line--${kind}`);
  });

  it('says it is waiting while empty and follows new lines to the end', async () => {
    const lines = signal<readonly string[]>([]);
    const scrollTo = vi.spyOn(HTMLElement.prototype, 'scrollTo').mockImplementation(() => {});
    render(<ConsolePanel lines={lines} onCopy={() => {}} onClear={() => {}} />);
    expect(screen.getByText('Waiting for events...')).toBeTruthy();
    scrollTo.mockClear();
    lines.value = ['14:03:07 [LOG] [Translate] Start'];
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(screen.queryByText('Waiting for events...')).toBeNull();
    expect(scrollTo).toHaveBeenCalledWith(expect.objectContaining({ behavior: 'smooth' }));
  });
});
