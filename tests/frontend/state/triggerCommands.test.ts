import { describe, expect, it } from 'vitest';
import { TRIGGER_ACTIONS, hyprlandLine, swayKeys } from '../../../frontend/src/state/triggerCommands';

describe('accelerators in the desktops\' own syntax', () => {
  it.each([
    ['CommandOrControl+Alt+T', 'Ctrl+Alt+t', 'CTRL ALT, T'],
    ['Control+Shift+F5', 'Ctrl+Shift+F5', 'CTRL SHIFT, F5'],
    ['Super+Alt+Plus', 'Alt+Mod4+plus', 'ALT SUPER, plus'],
    ['Shift+Cmd+ArrowLeft', 'Ctrl+Shift+Left', 'CTRL SHIFT, Left'],
    ['Alt+,', 'Alt+comma', 'ALT, comma'],
    ['Ctrl+Alt+PageDown', 'Ctrl+Alt+Next', 'CTRL ALT, Next'],
    ['Meta+Enter', 'Mod4+Return', 'SUPER, Return'],
    ['F9', 'F9', ', F9'],
    ['option+7', 'Alt+7', 'ALT, 7'],
  ])('%s: sway %s, Hyprland %s', (accelerator, sway, hyprland) => {
    expect(swayKeys(accelerator)).toBe(sway);
    expect(hyprlandLine(accelerator, TRIGGER_ACTIONS[0])).toBe(`bind = ${hyprland}, exec, verbastra --run translate`);
  });
});
