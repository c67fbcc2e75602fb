import { describe, expect, it } from 'vitest';

import { isTerminalApp } from '../../../frontend/src/workflows/terminal';

// In a Wayland session the back end names a window by its process where it can see it, else
// by its app_id (reverse-DNS or bare), in the letter case the application chose.
describe('isTerminalApp with Wayland app ids', () => {
  it.each([
    'foot',
    'footclient',
    'org.codeberg.dnkl.foot',
    'kitty',
    'Alacritty',
    'org.wezfurlong.wezterm',
    'org.gnome.Terminal',
    'org.gnome.Console',
    'org.gnome.Ptyxis',
    'org.kde.konsole',
    'com.mitchellh.ghostty',
    'io.elementary.terminal',
    'com.raggesilver.BlackBox',
    'xfce4-terminal',
    'Xfce-terminal',
    'com.gexperts.Tilix',
    'org.kde.yakuake',
    'com.system76.CosmicTerm',
    'termite',
  ])('%s is a terminal', (appId) => {
    expect(isTerminalApp(appId)).toBe(true);
  });

  it.each([
    'org.mozilla.firefox',
    'firefox',
    'chromium',
    'google-chrome',
    'code',
    'code-oss',
    'org.gnome.Nautilus',
    'org.gnome.TextEditor',
    'org.gnome.Evince',
    'org.gnome.Settings',
    'org.gnome.SystemMonitor',
    'org.gnome.Calculator',
    'org.kde.dolphin',
    'org.kde.kate',
    'org.kde.okular',
    'org.kde.systemsettings',
    'libreoffice-writer',
    'thunderbird',
    'org.telegram.desktop',
    'signal-desktop',
    'obsidian',
    'emacs',
    'gimp-2.10',
    'org.inkscape.Inkscape',
    'pavucontrol',
    'blueman-manager',
    'steam',
    'verbastra',
    // Short whole names stay whole names: they do not mark longer ones.
    'blackbox',
    'stacer',
    'org.kde.kstars',
  ])('%s is no terminal', (appId) => {
    expect(isTerminalApp(appId)).toBe(false);
  });
});

describe('isTerminalApp', () => {
  it.each([
    // As the back end reads them: /proc/PID/comm, the executable's name, or WM_CLASS.
    ['gnome-terminal-server', true],
    ['xterm', true],
    ['XTerm', true],
    ['uxterm', true],
    ['konsole', true],
    ['kgx', true],
    ['ptyxis', true],
    ['xfce4-terminal', true],
    ['mate-terminal', true],
    ['lxterminal', true],
    ['qterminal', true],
    ['terminator', true],
    ['tilix', true],
    ['guake', true],
    ['tilda', true],
    ['yakuake', true],
    ['urxvt', true],
    ['urxvtd', true],
    ['rxvt', true],
    ['st', true],
    ['st-256color', true],
    ['foot', true],
    ['footclient', true],
    ['sakura', true],
    ['terminology', true],
    ['cool-retro-term', true],
    ['kitty', true],
    ['Alacritty', true],
    ['wezterm-gui', true],
    ['WindowsTerminal', true],
    ['PowerShell', true],
    ['mycmdtool', true],
    ['hyperion-editor', true],
    // Short names count only as the whole name.
    ['gedit', false],
    ['firefox-esr', false],
    ['postman', false],
    ['footage-editor', false],
    ['', false],
  ])('%s → %s', (name, expected) => {
    expect(isTerminalApp(name)).toBe(expected);
  });
});
