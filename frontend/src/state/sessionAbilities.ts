// What a Wayland session lets the program do, in words for the Shortcuts tab and the console: one
// line per ability, with what the user must do once where something is missing. X11 sessions
// allow everything and get no lines.

import type { SessionInfo } from '../bridge/session';
import { knownDesktop } from './triggerCommands';

export interface AbilityLine {
  id: 'shortcuts' | 'keys' | 'clipboard' | 'terminals' | 'loading';
  label: string;
  text: string;
  /** What the user must do once for the ability to work; absent when it works already. */
  action?: string;
}

function shortcutsLine(info: SessionInfo): AbilityLine {
  const label = 'Shortcuts';
  if (info.shortcuts === 'portal') return { id: 'shortcuts', label, text: "Through the desktop's shortcut portal." };
  return {
    id: 'shortcuts',
    label,
    text: 'This desktop lets no program take key combinations.',
    action: "Bind the commands below in the desktop's keyboard settings.",
  };
}

function keysLine(info: SessionInfo): AbilityLine {
  const label = 'Copy and paste keys';
  switch (info.keystrokes) {
    case 'xtest':
    case 'virtual-keyboard':
      return { id: 'keys', label, text: 'Typed through the compositor.' };
    case 'fake-input':
      return { id: 'keys', label, text: "Typed through KWin's input for installed programs." };
    case 'remote-desktop':
      if (info.permission === 'granted') return { id: 'keys', label, text: "Typed through the desktop's remote-desktop portal, which you allowed." };
      if (info.permission === 'denied' || info.permission === 'failed') {
        return {
          id: 'keys',
          label,
          text: info.permissionProblem || 'The desktop did not let Verbastra type keys.',
          action: 'Start Verbastra again to be asked once more, and allow it to control the keyboard.',
        };
      }
      return {
        id: 'keys',
        label,
        text: "Typed through the desktop's remote-desktop portal.",
        action: 'Allow Verbastra when the desktop asks to let it control the keyboard; it asks only once.',
      };
    case 'none':
      if (knownDesktop(info.desktop) === 'kde') {
        return {
          id: 'keys',
          label,
          text: 'KWin lets only installed programs type keys.',
          action: 'Install Verbastra from its package (its desktop entry grants the keyboard), then start it again.',
        };
      }
      return {
        id: 'keys',
        label,
        text: 'This session lets Verbastra type no keys, so it cannot copy your selection or paste the result.',
        action: 'Use a desktop with a virtual keyboard or a remote-desktop portal (sway, KDE Plasma, GNOME).',
      };
  }
}

function clipboardLine(info: SessionInfo): AbilityLine {
  const label = 'Clipboard';
  switch (info.clipboard) {
    case 'x11':
    case 'data-control':
      return { id: 'clipboard', label, text: 'Read and restored in the background.' };
    case 'portal':
      return { id: 'clipboard', label, text: "Through the desktop's clipboard portal, within the remote-desktop session." };
    case 'none':
      return {
        id: 'clipboard',
        label,
        text: 'This desktop lets no program in the background read the clipboard.',
        action: 'Update xdg-desktop-portal to 1.18 or newer (it brings the clipboard portal).',
      };
  }
}

function terminalsLine(info: SessionInfo): AbilityLine {
  const label = 'Terminals';
  if (info.windowNames) return { id: 'terminals', label, text: 'Recognised: their selection is read without a keystroke.' };
  return {
    id: 'terminals',
    label,
    text: 'This desktop does not name the window in front, so Verbastra copies with Ctrl+Insert, which interrupts nothing in a terminal.',
  };
}

function loadingLine(info: SessionInfo): AbilityLine {
  const label = 'While translating';
  if (info.overlay) return { id: 'loading', label, text: 'A small window floats above yours without taking the focus.' };
  return {
    id: 'loading',
    label,
    text: 'A notification shows the progress: this desktop gives every new window the focus.',
  };
}

/** The session's abilities in words; empty for X11, where everything works. */
export function describeSession(info: SessionInfo): AbilityLine[] {
  if (info.session !== 'Wayland') return [];
  return [shortcutsLine(info), keysLine(info), clipboardLine(info), terminalsLine(info), loadingLine(info)];
}
