import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppState } from '../../../frontend/src/state/appState';
import { ShortcutBinding, type BindingKind } from '../../../frontend/src/state/shortcutBinding';
import { SettingsSync } from '../../../frontend/src/state/settingsSync';
import { FakeBackEnd, FakeShortcuts, captureConsole, drainMicrotasks, withFakeStore } from './fakes';

const T = 'CommandOrControl+Alt+T';
const E = 'CommandOrControl+Alt+E';

let backEnd: FakeBackEnd;
let shortcuts: FakeShortcuts;
let log: ReturnType<typeof captureConsole>;
const bindings: ShortcutBinding[] = [];

function bind(state: AppState, kind: BindingKind, onTrigger: () => unknown = () => {}) {
  const binding = new ShortcutBinding(state, kind, onTrigger);
  bindings.push(binding);
  return binding;
}

/** The facility calls as "op accelerator", without the plugin prefix. */
function shortcutCalls(from = 0): string[] {
  return backEnd.calls
    .slice(from)
    .filter((c) => c.cmd.startsWith('plugin:global-shortcut|'))
    .map((c) => {
      const op = c.cmd.split('|')[1];
      const accelerator = (c.args.shortcut as string) ?? (c.args.shortcuts as string[])[0];
      return `${op} ${accelerator}`;
    });
}

beforeEach(() => {
  backEnd = new FakeBackEnd().install();
  shortcuts = new FakeShortcuts(backEnd);
  log = captureConsole();
});

afterEach(() => {
  for (const b of bindings.splice(0)) b.dispose();
  vi.restoreAllMocks();
});

describe('ShortcutBinding registration', () => {
  it('registers its accelerator at start with the documented log lines', async () => {
    const binding = bind(new AppState(), 'translate');
    expect(binding.isActive.value).toBe(false);
    await binding.settled();

    expect(shortcutCalls()).toEqual([`is_registered ${T}`, `register ${T}`]);
    expect(log.lines.map((l) => [l.text, ...l.args])).toEqual([
      ['[Shortcut] Attempting to register:', T],
      ['[Shortcut] Already registered:', false],
      ['[Shortcut] Successfully registered'],
    ]);
    expect(binding.isActive.value).toBe(true);
    expect(binding.error.value).toBeNull();
    expect(shortcuts.registered.has(T)).toBe(true);
  });

  it('takes an accelerator over from the instance that held it without releasing it; presses go to the last one only', async () => {
    const first = vi.fn();
    const second = vi.fn();
    await bind(new AppState(), 'translate', first).settled();
    const mark = backEnd.calls.length;
    log.lines.length = 0;

    // Registering moves it; an unregister would also drop the first instance's standby.
    const taker = bind(new AppState(), 'translate', second);
    await taker.settled();
    expect(shortcutCalls(mark)).toEqual([`is_registered ${T}`, `register ${T}`]);
    expect(log.texts()).toEqual([
      '[Shortcut] Attempting to register:',
      '[Shortcut] Already registered:',
      '[Shortcut] Successfully registered',
    ]);
    expect(log.lines[1].args).toEqual([true]);

    shortcuts.send(T, 'Pressed');
    expect(second).toHaveBeenCalledTimes(1);
    expect(first).not.toHaveBeenCalled();
  });

  it('each binding registers with its action, the name a trigger from outside uses', async () => {
    const state = new AppState();
    state.setEnhanceEnabled(true);
    const accelerators = { translate: T, popup: 'CommandOrControl+Alt+P', enhance: E } as const;
    const kinds = Object.keys(accelerators) as BindingKind[];
    await Promise.all(kinds.map((kind) => bind(state, kind).settled()));

    const actions = backEnd.calls
      .filter((c) => c.cmd === 'plugin:global-shortcut|register')
      .map((c) => [(c.args.shortcuts as string[])[0], c.args.action]);
    expect(Object.fromEntries(actions)).toEqual({ [T]: 'translate', [accelerators.popup]: 'popup', [E]: 'enhance' });
  });

  it('two instances starting at once both hold the accelerator in turn; presses go to the one that registered last', async () => {
    const first = vi.fn();
    const second = vi.fn();
    let open!: () => void;
    shortcuts.gate = new Promise((resolve) => (open = resolve));
    // Both ask before either registers, so neither sees the other's registration.
    const a = bind(new AppState(), 'translate', first);
    const b = bind(new AppState(), 'translate', second);
    await drainMicrotasks();
    open();
    await Promise.all([a.settled(), b.settled()]);

    expect(shortcutCalls()).toEqual([`is_registered ${T}`, `is_registered ${T}`, `register ${T}`, `register ${T}`]);
    expect([a.isActive.value, b.isActive.value]).toEqual([true, true]);
    expect([a.error.value, b.error.value]).toEqual([null, null]);
    shortcuts.send(T, 'Pressed');
    expect(second).toHaveBeenCalledTimes(1);
    expect(first).not.toHaveBeenCalled();
  });

  it('a press starts the workflow without waiting for it; a release does nothing', async () => {
    let finish!: () => void;
    const onTrigger = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    await bind(new AppState(), 'popup', onTrigger).settled();
    log.lines.length = 0;

    shortcuts.send('CommandOrControl+Alt+P', 'Released');
    expect(onTrigger).not.toHaveBeenCalled();
    shortcuts.send('CommandOrControl+Alt+P', 'Pressed');
    shortcuts.send('CommandOrControl+Alt+P', 'Pressed');
    expect(onTrigger).toHaveBeenCalledTimes(2);
    expect(onTrigger).toHaveBeenCalledWith();
    finish();

    expect(log.texts()).toEqual([
      '[Shortcut] Event received:',
      '[Shortcut] Event received:',
      '[Shortcut] Triggering callback',
      '[Shortcut] Event received:',
      '[Shortcut] Triggering callback',
    ]);
    expect(log.lines[0].args).toEqual([{ shortcut: 'CommandOrControl+Alt+P', id: 1, state: 'Released' }]);
  });

  it('a refused registration sets the error and leaves it inactive; a later success clears it', async () => {
    const state = new AppState();
    state.setShortcut('Control+Nonsense');
    backEnd.fail('plugin:global-shortcut|register', 'Unknown key: Nonsense');
    const binding = bind(state, 'translate');
    await binding.settled();
    expect(binding.isActive.value).toBe(false);
    expect(binding.error.value).toBe('Unknown key: Nonsense');
    const failure = log.lines.find((l) => l.level === 'error');
    expect([failure?.text, ...(failure?.args ?? [])]).toEqual(['[Shortcut] Failed to register:', 'Unknown key: Nonsense']);
    expect(log.texts()).not.toContain('[Shortcut] Successfully registered');

    backEnd.heal('plugin:global-shortcut|register');
    state.setShortcut('Control+Alt+K');
    await binding.settled();
    expect(binding.isActive.value).toBe(true);
    expect(binding.error.value).toBeNull();
  });

  it('a shortcut the keyboard layout took away is not active until it comes back, and its presses start nothing meanwhile', async () => {
    const onTrigger = vi.fn();
    const binding = bind(new AppState(), 'translate', onTrigger);
    await binding.settled();
    const why = `Shortcut ${T} stopped working with the new keyboard layout: the keyboard has no key for it`;

    shortcuts.send(T, 'Lost', why);
    expect(binding.isActive.value).toBe(false);
    expect(binding.error.value).toBe(why);
    expect(onTrigger).not.toHaveBeenCalled();

    shortcuts.send(T, 'Regained');
    expect(binding.isActive.value).toBe(true);
    expect(binding.error.value).toBeNull();
    shortcuts.send(T, 'Pressed');
    expect(onTrigger).toHaveBeenCalledTimes(1);
  });

  it('a failed unregister is logged and the renewal goes on', async () => {
    const state = new AppState();
    const binding = bind(state, 'translate');
    await binding.settled();
    backEnd.fail('plugin:global-shortcut|unregister', 'X server gone');
    state.setShortcut('Alt+K');
    await binding.settled();
    const failure = log.lines.find((l) => l.level === 'error');
    expect([failure?.text, ...(failure?.args ?? [])]).toEqual(['Failed to unregister shortcut:', 'X server gone']);
    expect(shortcuts.registered.has('Alt+K')).toBe(true);
  });
});

describe('ShortcutBinding renewal', () => {
  it('a renewal on the same accelerator registers it again and releases nothing', async () => {
    const state = new AppState();
    const binding = bind(state, 'translate');
    await binding.settled();
    const mark = backEnd.calls.length;
    state.setTargetLang('de');
    await binding.settled();
    expect(shortcutCalls(mark)).toEqual([`is_registered ${T}`, `register ${T}`]);
    expect(binding.isActive.value).toBe(true);
  });

  it('releases the old accelerator completely before registering the new one', async () => {
    const state = new AppState();
    const binding = bind(state, 'translate');
    await binding.settled();
    const mark = backEnd.calls.length;

    let open!: () => void;
    shortcuts.gate = new Promise<void>((resolve) => (open = resolve));
    state.setShortcut('Control+Shift+F5');
    await drainMicrotasks();
    // Only the first step of releasing T has been asked; nothing about the new accelerator yet.
    expect(shortcutCalls(mark)).toEqual([`is_registered ${T}`]);
    shortcuts.gate = null;
    open();
    await binding.settled();

    expect(shortcutCalls(mark)).toEqual([
      `is_registered ${T}`,
      `unregister ${T}`,
      'is_registered Control+Shift+F5',
      'register Control+Shift+F5',
    ]);
    expect([...shortcuts.registered.keys()]).toEqual(['Control+Shift+F5']);
  });

  it('changes during a renewal wait for it and never interleave; the newest accelerator wins', async () => {
    const state = new AppState();
    const binding = bind(state, 'translate');
    let inFlight = 0;
    let maxInFlight = 0;
    const wrapped = backEnd.invoke.bind(backEnd);
    backEnd.invoke = async <R>(cmd: string, args: Record<string, unknown>): Promise<R> => {
      maxInFlight = Math.max(maxInFlight, ++inFlight);
      try {
        await drainMicrotasks(3);
        return await wrapped<R>(cmd, args);
      } finally {
        inFlight--;
      }
    };
    await drainMicrotasks(2);
    state.setShortcut('Alt+1');
    await drainMicrotasks(5);
    state.setShortcut('Alt+2');
    state.setTargetLang('de');
    await drainMicrotasks(5);
    state.setShortcut('Alt+3');
    await binding.settled();

    expect(maxInFlight).toBe(1);
    expect([...shortcuts.registered.keys()]).toEqual(['Alt+3']);
    expect(binding.isActive.value).toBe(true);
  });

  const triggers: { name: string; change: (s: AppState) => void; renews: BindingKind[] }[] = [
    { name: 'the current provider key', change: (s) => s.setApiKey('k'), renews: ['translate', 'enhance'] },
    { name: 'the provider', change: (s) => s.setProvider('groq'), renews: ['translate', 'enhance'] },
    { name: 'the model', change: (s) => s.setModel('llama-3.1-8b-instant'), renews: ['translate', 'enhance'] },
    { name: 'the source language', change: (s) => s.setSourceLang('de'), renews: ['translate'] },
    { name: 'the target language', change: (s) => s.setTargetLang('ja'), renews: ['translate', 'enhance'] },
    { name: 'the sound switch', change: (s) => s.setSoundEnabled(false), renews: ['translate', 'enhance'] },
    { name: 'the loading switch', change: (s) => s.setLoadingEnabled(false), renews: ['translate', 'enhance'] },
    { name: 'the running flag', change: (s) => s.setTranslating(true), renews: ['translate', 'enhance'] },
    { name: 'the clipboard restore switch', change: (s) => s.setRestoreClipboard(true), renews: ['translate', 'enhance'] },
    { name: "the user's server address", change: (s) => s.setCustomBaseURL('http://localhost:8080/v1'), renews: ['translate', 'enhance'] },
    { name: 'the failure notification switch', change: (s) => s.setNotifyOnFailure(false), renews: ['translate', 'enhance'] },
    { name: 'another provider key', change: (s) => s.setApiKeyFor('openai', 'sk'), renews: [] },
    { name: 'autoStart', change: (s) => s.setAutoStart(true), renews: [] },
    { name: 'the run status', change: (s) => s.setTranslationStatus('copying'), renews: [] },
    { name: 'another binding accelerator', change: (s) => s.setPopupShortcut('Alt+9'), renews: [] },
  ];

  it.each(triggers)('a change of $name renews $renews', async ({ change, renews }) => {
    const state = new AppState();
    state.setEnhanceEnabled(true);
    const translate = bind(state, 'translate');
    const enhance = bind(state, 'enhance');
    await translate.settled();
    await enhance.settled();
    const mark = backEnd.calls.length;

    change(state);
    await translate.settled();
    await enhance.settled();

    const renewed = (['translate', 'enhance'] as const).filter((kind) =>
      shortcutCalls(mark).includes(`register ${kind === 'translate' ? T : E}`),
    );
    expect(renewed).toEqual(renews);
    expect(shortcuts.registered.has(T) && shortcuts.registered.has(E)).toBe(true);
  });

  it('the enhance binding follows its switch: off releases its own, on registers, presses do nothing while off', async () => {
    const onTrigger = vi.fn();
    const state = new AppState();
    // Another instance holds the enhance accelerator when this one starts on the defaults (off):
    // it is that instance's, and this one leaves it alone.
    const other = { onmessage: vi.fn() };
    shortcuts.registered.set(E, other as never);
    const enhance = bind(state, 'enhance', onTrigger);
    await enhance.settled();
    expect(shortcutCalls()).toEqual([]);
    expect(shortcuts.registered.get(E)).toBe(other);
    expect(enhance.isActive.value).toBe(false);

    state.setEnhanceEnabled(true);
    await enhance.settled();
    expect(enhance.isActive.value).toBe(true);
    shortcuts.send(E, 'Pressed');
    expect(onTrigger).toHaveBeenCalledTimes(1);

    state.setEnhanceEnabled(false);
    await enhance.settled();
    expect(shortcuts.registered.has(E)).toBe(false);
    expect(enhance.isActive.value).toBe(false);
  });

  it('an instance starts on the defaults and moves to the saved accelerators once they are read', async () => {
    withFakeStore(backEnd, { settings: { shortcut: 'Alt+1', enhanceEnabled: true, enhanceShortcut: 'Alt+3' } });
    const state = new AppState();
    const restoring = new SettingsSync(state).restore();
    const all = (['translate', 'popup', 'enhance'] as const).map((kind) => bind(state, kind));
    await restoring;
    for (const b of all) await b.settled();
    expect([...shortcuts.registered.keys()].sort()).toEqual(['Alt+1', 'Alt+3', 'CommandOrControl+Alt+P']);
    expect(all.map((b) => b.isActive.value)).toEqual([true, true, true]);
  });

  it('a press before the settings are read starts the workflow once they are, on the saved values', async () => {
    const store = withFakeStore(backEnd, { settings: { targetLang: 'de' } });
    let open!: () => void;
    const gate = new Promise<void>((resolve) => (open = resolve));
    backEnd.on('plugin:store|get', async (args) => {
      await gate;
      return store.get(args);
    });
    const state = new AppState();
    const sync = new SettingsSync(state);
    const restoring = sync.restore();
    const languages: string[] = [];
    const binding = new ShortcutBinding(state, 'translate', () => languages.push(state.settings.value.targetLang), sync.status);
    bindings.push(binding);
    await binding.settled();

    // A trigger at the program's start comes this early; a second press meanwhile is the same run.
    shortcuts.send(T, 'Pressed');
    shortcuts.send(T, 'Pressed');
    await drainMicrotasks();
    expect(languages).toEqual([]);
    open();
    await restoring;
    await drainMicrotasks();
    expect(languages).toEqual(['de']);

    shortcuts.send(T, 'Pressed');
    expect(languages).toEqual(['de', 'de']);
  });

  it('after dispose it renews nothing and ignores presses', async () => {
    const onTrigger = vi.fn();
    const state = new AppState();
    const binding = bind(state, 'translate', onTrigger);
    await binding.settled();
    binding.dispose();
    const mark = backEnd.calls.length;
    state.setShortcut('Alt+Z');
    await binding.settled();
    expect(shortcutCalls(mark)).toEqual([]);
    shortcuts.send(T, 'Pressed');
    expect(onTrigger).not.toHaveBeenCalled();
  });
});
