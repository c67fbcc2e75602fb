// The Shortcuts tab and the status bar in each way a session's shortcuts can work: X11 grabs, the
// desktop's portal, or trigger commands the user binds in the desktop.

import { cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SessionInfo } from '../../../frontend/src/bridge/session';
import { setTransport, type Transport } from '../../../frontend/src/bridge/transport';
import { setEndpointsForTesting } from '../../../frontend/src/engine/config';
import { ServerModelList } from '../../../frontend/src/engine/serverModels';
import { AppState } from '../../../frontend/src/state/appState';
import { COMMAND_MODE_TEXT, PORTAL_MODE_TEXT } from '../../../frontend/src/views/settings/SessionShortcuts';
import { SettingsView } from '../../../frontend/src/views/settings/SettingsView';
import type { Workflows } from '../../../frontend/src/workflows/workflows';
import { FakeBackEnd, captureConsole } from '../state/fakes';

let previousTransport: Transport;
let clipboardWrite: ReturnType<typeof vi.fn>;

beforeEach(() => {
  setEndpointsForTesting({ apiUrl: '' });
  clipboardWrite = vi.fn(async () => {});
  Object.defineProperty(navigator, 'clipboard', { value: { writeText: clipboardWrite }, configurable: true });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  setEndpointsForTesting();
  setTransport(previousTransport);
});

/** A Wayland session where everything but the shortcuts works, as in sway; `more` changes that. */
const wayland = (shortcuts: SessionInfo['shortcuts'], desktop = '', more: Partial<SessionInfo> = {}): SessionInfo => ({
  session: 'Wayland',
  shortcuts,
  desktop,
  keystrokes: 'virtual-keyboard',
  clipboard: 'data-control',
  permission: '',
  permissionProblem: '',
  windowNames: true,
  overlay: true,
  ...more,
});
const X11_SESSION: SessionInfo = { session: 'X11', shortcuts: 'grab', desktop: '', keystrokes: 'xtest', clipboard: 'x11', permission: '', permissionProblem: '', windowNames: true, overlay: true };

/** The settings window on its Shortcuts tab; the back end answers get_session_info with `info`. */
function openShortcutsTab(info: SessionInfo | Error, prepare: (state: AppState) => void = () => {}) {
  const backEnd = new FakeBackEnd().on('get_session_info', () => {
    if (info instanceof Error) throw info.message;
    return info;
  });
  previousTransport = setTransport(backEnd);
  const log = captureConsole();
  const state = new AppState();
  prepare(state);
  render(<SettingsView state={state} workflows={{} as Workflows} autoSave={null} serverModels={new ServerModelList()} translate={async () => ({ translatedText: '' })} />);
  fireEvent.click(screen.getByRole('tab', { name: 'Shortcuts' }));
  return { backEnd, log, state };
}

const commandLines = (container: HTMLElement = document.body) => [...container.querySelectorAll('.trigger-line__text')].map((c) => c.textContent);
const desktopSection = (name: string) => screen.getByRole('region', { name: new RegExp(`^${name}`) });

describe('the way this session takes shortcuts', () => {
  it.each([
    ['X11 key grabs', X11_SESSION, null, 'X11 keys', 'X11 key grabs'],
    ['the portal', wayland('portal', 'kde'), PORTAL_MODE_TEXT, 'Portal', "the desktop's GlobalShortcuts portal"],
    ['trigger commands', wayland('command', 'sway'), COMMAND_MODE_TEXT, 'Desktop-bound', "the trigger command bound in the desktop's settings"],
  ] as const)('%s: the tab explains it, the status bar names it, the console logs it', async (_, info, tabText, barLabel, logged) => {
    const { log } = openShortcutsTab(info);
    await vi.waitFor(() => expect(document.querySelector('.statusbar__method')?.textContent).toBe(barLabel));

    expect(document.querySelector('.session-shortcuts__text')?.textContent ?? null).toBe(tabText);
    // Copy buttons and command lines only where the user has to bind the commands.
    expect(screen.queryAllByRole('button', { name: /^Copy verbastra/ }).length).toBe(info.shortcuts === 'command' ? 2 : 0);
    expect(document.querySelector('.statusbar__method')?.getAttribute('title')).toBe(`Shortcuts work through ${logged}`);
    expect(log.lines.filter((l) => l.text === "[Shortcut] This session's shortcuts:").map((l) => l.args)).toEqual([[logged]]);
    // The line reaches the settings window's console although other [Shortcut] lines do not.
    expect([...document.querySelectorAll('.console__line')].map((l) => l.textContent?.replace(/^\S+ /, ''))).toContain(
      `[LOG] [Shortcut] This session's shortcuts: ${logged}`,
    );
  });

  it('a back end that cannot say leaves the tab and the status bar as they are, and says why in the log only', async () => {
    const { log } = openShortcutsTab(new Error('unknown command get_session_info'));
    await vi.waitFor(() => expect(log.lines.some((l) => l.level === 'warn')).toBe(true));
    expect(log.lines.find((l) => l.level === 'warn')).toEqual({
      level: 'warn',
      text: '[Shortcut] Could not learn how this session takes shortcuts:',
      args: ['unknown command get_session_info'],
    });
    expect(document.querySelector('.session-shortcuts')).toBeNull();
    expect(document.querySelector('.statusbar__method')).toBeNull();
    // The cards stay usable.
    expect(screen.getAllByRole('button', { name: 'Record' })).toHaveLength(2);
  });
});

describe('what the session allows', () => {
  const abilityLines = () =>
    [...document.querySelectorAll('.ability-line')].map((line) => ({
      id: line.getAttribute('data-ability'),
      action: line.querySelector('.ability-line__action')?.textContent ?? null,
    }));
  const actionOf = (id: string) => abilityLines().find((line) => line.id === id)?.action;

  it.each([
    // desktop, session, heading, the abilities that ask something of the user
    ['sway', wayland('command', 'sway'), 'This session: sway', ['shortcuts']],
    ['KDE Plasma, installed', wayland('portal', 'kde', { keystrokes: 'fake-input' }), 'This session: KDE Plasma', []],
    ['KDE Plasma, run from elsewhere', wayland('portal', 'kde', { keystrokes: 'none' }), 'This session: KDE Plasma', ['keys']],
    [
      'GNOME with a clipboard portal',
      wayland('portal', 'ubuntu', { keystrokes: 'remote-desktop', permission: 'not-yet-asked', clipboard: 'portal', windowNames: false, overlay: false }),
      'This session: GNOME',
      ['keys'],
    ],
    [
      'GNOME, keyboard allowed',
      wayland('portal', 'gnome', { keystrokes: 'remote-desktop', permission: 'granted', clipboard: 'portal', windowNames: false, overlay: false }),
      'This session: GNOME',
      [],
    ],
    [
      'GNOME 43 (no clipboard portal, no shortcut portal)',
      wayland('command', 'gnome', { keystrokes: 'remote-desktop', clipboard: 'none', windowNames: false, overlay: false }),
      'This session: GNOME',
      ['shortcuts', 'keys', 'clipboard'],
    ],
    ['an unknown compositor', wayland('command', 'weston', { keystrokes: 'none', clipboard: 'none', windowNames: false, overlay: false }), 'This session: Wayland', ['shortcuts', 'keys', 'clipboard']],
  ] as const)('%s: every ability has a line, and what the user must do is said where one is missing', async (_, info, heading, asking) => {
    const { log } = openShortcutsTab(info);
    await vi.waitFor(() => expect(screen.getByRole('region', { name: heading })).toBeTruthy());

    expect(abilityLines().map((line) => line.id)).toEqual(['shortcuts', 'keys', 'clipboard', 'terminals', 'loading']);
    expect(abilityLines().filter((line) => line.action !== null).map((line) => line.id)).toEqual(asking);
    // The console says the same, a warning for each ability that needs the user.
    const sessionLines = log.lines.filter((l) => l.text.startsWith('[Session]'));
    expect(sessionLines).toHaveLength(5);
    expect(sessionLines.filter((l) => l.level === 'warn')).toHaveLength(asking.length);
  });

  it('names what the user does once on each desktop that needs it', async () => {
    openShortcutsTab(wayland('portal', 'kde', { keystrokes: 'none' }));
    await vi.waitFor(() => expect(actionOf('keys')).toMatch(/^Install Verbastra from its package/));
    cleanup();

    openShortcutsTab(wayland('portal', 'gnome', { keystrokes: 'remote-desktop', permission: 'asking', clipboard: 'portal', windowNames: false, overlay: false }));
    await vi.waitFor(() => expect(actionOf('keys')).toMatch(/^Allow Verbastra when the desktop asks/));
    const terminals = document.querySelector('[data-ability="terminals"] .ability-line__text')?.textContent;
    expect(terminals).toContain('Ctrl+Insert');
    cleanup();

    // A refusal is shown in the portal's own words, with the way to be asked again.
    const refused = 'The desktop refused Verbastra permission to type keys';
    openShortcutsTab(wayland('portal', 'gnome', { keystrokes: 'remote-desktop', permission: 'denied', permissionProblem: refused, clipboard: 'portal', windowNames: false, overlay: false }));
    await vi.waitFor(() => expect(actionOf('keys')).toMatch(/^Start Verbastra again to be asked once more/));
    expect(document.querySelector('[data-ability="keys"] .ability-line__text')?.textContent).toBe(refused);
  });

  it('an X11 session, where everything works, gets no such card', async () => {
    openShortcutsTab(X11_SESSION);
    await vi.waitFor(() => expect(document.querySelector('.statusbar__method')).not.toBeNull());
    expect(document.querySelector('.session-abilities')).toBeNull();
  });
});

describe('trigger commands to bind in the desktop', () => {
  const withUserKeys = (state: AppState) => {
    state.setShortcut('Control+Shift+F5');
    state.setEnhanceEnabled(true);
    state.setEnhanceShortcut('Super+Alt+Plus');
  };

  it("lists each action's command and each desktop's lines with the user's accelerators", async () => {
    openShortcutsTab(wayland('command', 'sway'), withUserKeys);
    await screen.findByText(COMMAND_MODE_TEXT);

    expect(commandLines(screen.getByRole('list', { name: 'Commands' }))).toEqual([
      'verbastra --run translate',
      'verbastra --run popup',
      'verbastra --run enhance',
    ]);
    expect(commandLines(desktopSection('sway'))).toEqual([
      'bindsym Ctrl+Shift+F5 exec verbastra --run translate',
      'bindsym Ctrl+Alt+p exec verbastra --run popup',
      'bindsym Alt+Mod4+plus exec verbastra --run enhance',
    ]);
    expect(commandLines(desktopSection('Hyprland'))).toEqual([
      'bind = CTRL SHIFT, F5, exec, verbastra --run translate',
      'bind = CTRL ALT, P, exec, verbastra --run popup',
      'bind = ALT SUPER, plus, exec, verbastra --run enhance',
    ]);
    expect(within(desktopSection('GNOME')).getByText(/Settings → Keyboard → View and Customize Shortcuts → Custom Shortcuts/)).toBeTruthy();
    expect(within(desktopSection('KDE Plasma')).getByText(/System Settings → Shortcuts → Add New → Command or Script/)).toBeTruthy();
  });

  it('follows a newly recorded accelerator and leaves enhance out while it is off', async () => {
    const { state } = openShortcutsTab(wayland('command', 'sway'));
    await screen.findByText(COMMAND_MODE_TEXT);
    expect(commandLines(desktopSection('sway'))).toEqual([
      'bindsym Ctrl+Alt+t exec verbastra --run translate',
      'bindsym Ctrl+Alt+p exec verbastra --run popup',
    ]);
    state.setPopupShortcut('Alt+Shift+ArrowUp');
    await vi.waitFor(() => expect(commandLines(desktopSection('sway'))[1]).toBe('bindsym Alt+Shift+Up exec verbastra --run popup'));
  });

  it.each([
    ['sway', ['sway (this desktop)', 'Hyprland', 'GNOME', 'KDE Plasma']],
    ['hyprland', ['Hyprland (this desktop)', 'sway', 'GNOME', 'KDE Plasma']],
    ['ubuntu', ['GNOME (this desktop)', 'sway', 'Hyprland', 'KDE Plasma']],
    ['kde', ['KDE Plasma (this desktop)', 'sway', 'Hyprland', 'GNOME']],
    ['', ['sway', 'Hyprland', 'GNOME', 'KDE Plasma']],
    ['weston', ['sway', 'Hyprland', 'GNOME', 'KDE Plasma']],
  ])('desktop "%s": its explanation comes first', async (desktop, order) => {
    openShortcutsTab(wayland('command', desktop));
    await screen.findByText(COMMAND_MODE_TEXT);
    expect([...document.querySelectorAll('.trigger-desktop__title')].map((h) => h.textContent)).toEqual(order);
  });

  it.each([
    ['Copy verbastra --run popup', 'verbastra --run popup'],
    ['Copy bindsym Ctrl+Alt+t exec verbastra --run translate', 'bindsym Ctrl+Alt+t exec verbastra --run translate'],
    ['Copy bind = CTRL ALT, P, exec, verbastra --run popup', 'bind = CTRL ALT, P, exec, verbastra --run popup'],
  ])('"%s" copies the line and says so', async (button, copied) => {
    openShortcutsTab(wayland('command', 'hyprland'));
    const copy = await screen.findByRole('button', { name: button });
    expect(copy.textContent).toBe('Copy');
    fireEvent.click(copy);
    expect(clipboardWrite).toHaveBeenCalledWith(copied);
    expect([...document.querySelectorAll('.toast')].map((t) => t.textContent)).toEqual(['✓Copied!']);
  });
});
