// In-memory stand-ins for the back end's settings store and global-shortcut facility, reached
// through the real bridge modules via a fake transport.

import { vi } from 'vitest';
import { setTransport, type Channel, type InvokeArgs, type Transport } from '../../../frontend/src/bridge/transport';
import { CANCEL_KEY, type ShortcutEvent, type ShortcutState } from '../../../frontend/src/bridge/globalShortcut';
import { shortcutProblem } from '../../../frontend/src/state/shortcutRules';

export interface Call {
  cmd: string;
  args: InvokeArgs;
}

type Handler = (args: InvokeArgs) => unknown;

/** A transport that answers from per-command handlers and records every call in order. */
export class FakeBackEnd implements Transport {
  readonly calls: Call[] = [];
  private readonly handlers = new Map<string, Handler>();
  private readonly failures = new Map<string, string>();

  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  /** Makes every later call of `cmd` reject with `message` until `heal(cmd)`. */
  fail(cmd: string, message: string): void {
    this.failures.set(cmd, message);
  }

  heal(cmd: string): void {
    this.failures.delete(cmd);
  }

  async invoke<T>(cmd: string, args: InvokeArgs): Promise<T> {
    this.calls.push({ cmd, args });
    const failure = this.failures.get(cmd);
    if (failure !== undefined) throw failure;
    const handler = this.handlers.get(cmd);
    if (!handler) throw `unexpected command ${cmd}`;
    return (await handler(args)) as T;
  }

  commands(prefix = ''): string[] {
    return this.calls.filter((c) => c.cmd.startsWith(prefix)).map((c) => c.cmd);
  }

  install(): this {
    setTransport(this);
    return this;
  }
}

/** The settings-store facility: one file's keys in memory. */
export function withFakeStore(backEnd: FakeBackEnd, initial: Record<string, unknown> = {}) {
  const data = new Map<string, unknown>(Object.entries(initial));
  const disk: { saved: Record<string, unknown> | null } = { saved: null };
  const get = (args: InvokeArgs) => [data.get(args.key as string) ?? null, data.has(args.key as string)];
  backEnd
    .on('plugin:store|load', () => 7)
    .on('plugin:store|get', get)
    .on('plugin:store|set', (args) => {
      data.set(args.key as string, structuredClone(args.value));
      return null;
    })
    .on('plugin:store|save', () => {
      disk.saved = Object.fromEntries(data);
      return null;
    });
  return { data, disk, get };
}

/**
 * The global-shortcut facility: accelerators map to the channel that registered them last.
 * Registering a held accelerator moves it to the new channel, and one that would take a key
 * from the user's typing is refused, as the real facility does; Escape alone is taken only as
 * the cancel key. `gate` holds every call until released, to observe ordering.
 */
export class FakeShortcuts {
  readonly registered = new Map<string, Channel<ShortcutEvent>>();
  gate: Promise<void> | null = null;
  private nextId = 1;

  constructor(backEnd: FakeBackEnd) {
    const wait = async () => {
      if (this.gate) await this.gate;
    };
    backEnd
      .on('plugin:global-shortcut|is_registered', async (args) => {
        await wait();
        return this.registered.has(args.shortcut as string);
      })
      .on('plugin:global-shortcut|register', async (args) => {
        await wait();
        const [accelerator] = args.shortcuts as string[];
        const problem = shortcutProblem(accelerator);
        if (problem !== null) throw `Failed to register shortcut ${accelerator}: ${problem}`;
        this.registered.set(accelerator, args.handler as Channel<ShortcutEvent>);
        return null;
      })
      .on('plugin:global-shortcut|register_cancel_key', async (args) => {
        await wait();
        this.registered.set(CANCEL_KEY, args.handler as Channel<ShortcutEvent>);
        return null;
      })
      .on('plugin:global-shortcut|unregister', async (args) => {
        await wait();
        const [accelerator] = args.shortcuts as string[];
        this.registered.delete(accelerator);
        return null;
      });
  }

  /** Delivers a press or release to whichever channel holds the accelerator. */
  send(accelerator: string, state: ShortcutState, error?: string): void {
    const channel = this.registered.get(accelerator);
    if (!channel) throw new Error(`${accelerator} is not registered`);
    channel.onmessage({ shortcut: accelerator, id: this.nextId++, state, ...(error ? { error } : {}) });
  }
}

/** Lets every pending promise chain run (no timers involved). */
export async function drainMicrotasks(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}

/** Console lines as "[Tag] text" plus JSON of further values, in order, per level. */
export function captureConsole() {
  const lines: { level: 'info' | 'warn' | 'error'; text: string; args: unknown[] }[] = [];
  for (const level of ['info', 'warn', 'error'] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
      lines.push({ level, text: String(args[0]), args: args.slice(1) });
    });
  }
  return {
    lines,
    texts: () => lines.map((l) => l.text),
    /** Everything that was logged, as one string, to look for leaked secrets. */
    dump: () => lines.map((l) => [l.text, ...l.args.map((a) => JSON.stringify(a))].join(' ')).join('\n'),
  };
}
