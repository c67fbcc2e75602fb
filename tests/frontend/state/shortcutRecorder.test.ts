import { describe, expect, it, vi } from 'vitest';
import { AppState } from '../../../frontend/src/state/appState';
import { formatShortcut } from '../../../frontend/src/state/formatShortcut';
import { ShortcutRecorder, capturedKeys, type RecordTarget } from '../../../frontend/src/state/shortcutRecorder';

interface Held {
  meta?: boolean;
  ctrl?: boolean;
  alt?: boolean;
  shift?: boolean;
}

function keyEvent(key: string, held: Held = {}) {
  return {
    key,
    metaKey: !!held.meta,
    ctrlKey: !!held.ctrl,
    altKey: !!held.alt,
    shiftKey: !!held.shift,
    preventDefault: vi.fn(),
    stopPropagation: vi.fn(),
  };
}

type Step = ['down' | 'up', string, Held?];

function record(steps: Step[], target: RecordTarget = 'translate') {
  const state = new AppState();
  const toasts: string[] = [];
  const refusals: string[] = [];
  const recorder = new ShortcutRecorder(
    state,
    (message) => toasts.push(message),
    (message) => refusals.push(message),
  );
  recorder.start(target);
  for (const [kind, key, held] of steps) {
    if (kind === 'down') recorder.keyDown(keyEvent(key, held));
    else recorder.keyUp(keyEvent(key, held));
  }
  return { state, recorder, toasts, refusals };
}

describe('capturedKeys', () => {
  it.each([
    ['T', { meta: true, alt: true }, ['CommandOrControl', 'Alt', 'T']],
    ['t', { ctrl: true, meta: true }, ['CommandOrControl', 'T']],
    ['F5', { ctrl: true, shift: true }, ['Control', 'Shift', 'F5']],
    ['ArrowUp', { alt: true }, ['Alt', 'ArrowUp']],
    ['Escape', {}, ['Escape']],
    ['Alt', { ctrl: true, alt: true }, ['Control', 'Alt']],
    ['Meta', { meta: true }, ['CommandOrControl']],
    ['Shift', { shift: true }, ['Shift']],
    ['ä', { ctrl: true }, ['Control', 'Ä']],
    ['5', { alt: true, shift: true }, ['Alt', 'Shift', '5']],
    ['AltGraph', {}, ['AltGraph']],
    // The space character and the separator itself are stored by name, as the back end reads them.
    [' ', { ctrl: true, alt: true }, ['Control', 'Alt', 'Space']],
    ['Spacebar', { ctrl: true }, ['Control', 'Space']],
    ['+', { ctrl: true, shift: true }, ['Control', 'Shift', 'Plus']],
  ] as [string, Held, string[]][])('%s with %o gives %o', (key, held, expected) => {
    expect(capturedKeys(keyEvent(key, held))).toEqual(expected);
  });
});

describe('ShortcutRecorder', () => {
  const commits: { name: string; steps: Step[]; committed: string | null; shown: string | null }[] = [
    {
      name: 'Ctrl, then Alt, releasing Alt commits a combination without a key',
      steps: [['down', 'Control', { ctrl: true }], ['down', 'Alt', { ctrl: true, alt: true }], ['up', 'Alt', { ctrl: true }]],
      committed: 'Control+Alt',
      shown: 'Ctrl+Alt',
    },
    {
      name: 'Shift+F5: a function key needs no other modifier',
      steps: [['down', 'Shift', { shift: true }], ['down', 'F5', { shift: true }], ['up', 'F5', { shift: true }]],
      committed: 'Shift+F5',
      shown: 'Shift+F5',
    },
    {
      name: 'the Windows/Command key is stored as CommandOrControl',
      steps: [['down', 'Meta', { meta: true }], ['down', 'k', { meta: true }], ['up', 'k', { meta: true }]],
      committed: 'CommandOrControl+K',
      shown: 'Ctrl+K',
    },
    {
      name: 'Ctrl+Alt+Space is stored with the key by name',
      steps: [['down', 'Control', { ctrl: true }], ['down', ' ', { ctrl: true, alt: true }], ['up', ' ', { ctrl: true, alt: true }]],
      committed: 'Control+Alt+Space',
      shown: 'Ctrl+Alt+Space',
    },
    {
      name: 'a single key is never committed',
      steps: [['down', 'a'], ['up', 'a']],
      committed: null,
      shown: null,
    },
    {
      name: 'a single modifier is never committed',
      steps: [['down', 'Control', { ctrl: true }], ['up', 'Control']],
      committed: null,
      shown: null,
    },
    {
      name: 'Escape is captured as a key and does not end recording',
      steps: [['down', 'Escape'], ['up', 'Escape']],
      committed: null,
      shown: null,
    },
    {
      name: 'recording goes on after a refused release and commits the next combination',
      steps: [['down', 'x'], ['up', 'x'], ['down', 'Control', { ctrl: true }], ['down', 'F5', { ctrl: true }], ['up', 'F5', { ctrl: true }]],
      committed: 'Control+F5',
      shown: 'Ctrl+F5',
    },
    {
      name: 'the newest key-down replaces the list',
      steps: [['down', 'Q', { ctrl: true, alt: true, shift: true }], ['down', 'Z', { alt: true }], ['up', 'Z']],
      committed: 'Alt+Z',
      shown: 'Alt+Z',
    },
  ];

  it.each(commits)('$name', ({ steps, committed, shown }) => {
    const { state, recorder, toasts } = record(steps);
    if (committed) {
      expect(state.settings.value.shortcut).toBe(committed);
      // Stored in the accelerator's words, told in the desktop's.
      expect(toasts).toEqual([`Shortcut set: ${shown}`]);
      expect(recorder.target.value).toBeNull();
      expect(recorder.captured.value).toEqual([]);
    } else {
      expect(state.settings.value.shortcut).toBe('CommandOrControl+Alt+T');
      expect(toasts).toEqual([]);
      expect(recorder.target.value).toBe('translate');
    }
  });

  it.each<[string, Step[], string]>([
    ['Shift+A', [['down', 'A', { shift: true }], ['up', 'A', { shift: true }]], 'it needs Control, Alt or Super: without one it would take the key from what you type'],
    ['Shift+Enter', [['down', 'Enter', { shift: true }], ['up', 'Enter']], 'it needs Control, Alt or Super: without one it would take the key from what you type'],
    ['Ctrl+Alt+Delete', [['down', 'Delete', { ctrl: true, alt: true }], ['up', 'Delete']], 'Control+Alt+Delete belongs to the system'],
  ])('%s is refused with its reason and recording goes on', (accelerator, steps, reason) => {
    const { state, recorder, toasts, refusals } = record(steps);
    expect(refusals).toEqual([`${accelerator} cannot be a shortcut: ${reason}`]);
    expect(toasts).toEqual([]);
    expect(state.settings.value.shortcut).toBe('CommandOrControl+Alt+T');
    expect(recorder.target.value).toBe('translate');
    expect(recorder.captured.value).toEqual([]);
  });

  it('Escape shows up in the captured list while recording', () => {
    const { recorder } = record([['down', 'Escape']]);
    expect(recorder.captured.value).toEqual(['Escape']);
  });

  it.each([
    ['translate', 'shortcut'],
    ['popup', 'popupShortcut'],
    ['enhance', 'enhanceShortcut'],
  ] as const)('a commit for %s stores %s only', (target, field) => {
    const { state } = record([['down', 'J', { alt: true }], ['up', 'J']], target);
    const fresh = new AppState().settings.value;
    expect(state.settings.value).toEqual({ ...fresh, [field]: 'Alt+J' });
  });

  it('suppresses keys only while recording: key-down stops, key-up only prevents the default', () => {
    const recorder = new ShortcutRecorder(new AppState());
    const idleDown = keyEvent('a');
    expect(recorder.keyDown(idleDown)).toBe(false);
    expect(recorder.keyUp(keyEvent('a'))).toBeNull();
    expect(idleDown.preventDefault).not.toHaveBeenCalled();

    recorder.start('popup');
    const down = keyEvent('Alt', { alt: true });
    const up = keyEvent('Alt');
    expect(recorder.keyDown(down)).toBe(true);
    recorder.keyUp(up);
    expect(down.preventDefault).toHaveBeenCalled();
    expect(down.stopPropagation).toHaveBeenCalled();
    expect(up.preventDefault).toHaveBeenCalled();
    expect(up.stopPropagation).not.toHaveBeenCalled();
  });

  it('start takes over from another row and empties the list; cancel ends recording', () => {
    const { recorder, state } = record([['down', 'K', { alt: true }]], 'translate');
    recorder.start('enhance');
    expect(recorder.target.value).toBe('enhance');
    expect(recorder.captured.value).toEqual([]);
    recorder.keyDown(keyEvent('Control', { ctrl: true }));
    recorder.cancel();
    expect(recorder.target.value).toBeNull();
    expect(recorder.captured.value).toEqual([]);
    expect(recorder.keyUp(keyEvent('Control'))).toBeNull();
    expect(state.settings.value.enhanceShortcut).toBe('CommandOrControl+Alt+E');
  });

  it('listening on the window sees keys before any control, which then receives none', () => {
    const state = new AppState();
    const recorder = new ShortcutRecorder(state);
    const input = document.createElement('input');
    document.body.append(input);
    const reachedControl = vi.fn();
    input.addEventListener('keydown', reachedControl);
    const stop = recorder.listen(window);
    recorder.start('translate');

    const down = new KeyboardEvent('keydown', { key: 'u', ctrlKey: true, bubbles: true, cancelable: true });
    input.dispatchEvent(down);
    input.dispatchEvent(new KeyboardEvent('keyup', { key: 'u', ctrlKey: true, bubbles: true, cancelable: true }));
    expect(reachedControl).not.toHaveBeenCalled();
    expect(down.defaultPrevented).toBe(true);
    expect(state.settings.value.shortcut).toBe('Control+U');

    stop();
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'v', bubbles: true }));
    expect(reachedControl).toHaveBeenCalledTimes(1);
    input.remove();
  });
});

describe('formatShortcut', () => {
  it.each([
    ['CommandOrControl+Alt+T', 'Ctrl+Alt+T'],
    ['Control+Shift+F5', 'Ctrl+Shift+F5'],
    ['Super+Alt+Space', 'Super+Alt+Space'],
    ['Meta+Shift+k', 'Super+Shift+K'],
    ['CmdOrCtrl+Option+X', 'Ctrl+Alt+X'],
    ['Control+Alt', 'Ctrl+Alt'],
    ['Alt+ArrowUp', 'Alt+Up'],
    ['Control+Escape', 'Ctrl+Esc'],
    ['Control+Plus', 'Ctrl++'],
    ['Control++', 'Ctrl++'],
    ['Alt+PageDown', 'Alt+Page Down'],
    ['F5', 'F5'],
  ])('%s is shown as %s', (accelerator, shown) => {
    expect(formatShortcut(accelerator)).toBe(shown);
    expect(formatShortcut(accelerator)).not.toMatch(/[⌘⌥⌃⇧]/);
  });
});
