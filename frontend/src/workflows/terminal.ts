// Terminals must be told apart from other windows: Control+C there interrupts the program that
// runs in them, so a run neither copies nor pastes with the usual keystrokes. The name is the
// one the back end reads for the window in front (process name, executable or window class),
// or in a Wayland session the window's app_id when its process is out of sight (a sandbox).

/** Fragments that mark a terminal wherever they appear in the lower-cased name. */
export const TERMINAL_APP_MARKERS: readonly string[] = Object.freeze([
  'terminal',
  'iterm',
  'alacritty',
  'kitty',
  'warp',
  'hyper',
  'wezterm',
  'powershell',
  'pwsh',
  'cmd',
  'windowsterminal',
  'conemu',
  'cmder',
  'conhost',
  'mintty',
  'cygwin',
  // Linux terminal emulators (gnome-terminal-server, xfce4-terminal, mate-terminal, lxterminal
  // and qterminal already contain "terminal").
  'xterm',
  'konsole',
  'rxvt',
  'terminator',
  'tilix',
  'guake',
  'tilda',
  'yakuake',
  'sakura',
  'terminology',
  'cool-retro-term',
  'ptyxis',
  'roxterm',
  'mlterm',
  'ghostty',
]);

/** Names too short to look for inside other names: they mark a terminal only as the whole name. */
export const TERMINAL_APP_NAMES: readonly string[] = Object.freeze([
  'st',
  'st-256color',
  'foot',
  'footclient',
  'kgx',
  'eterm',
  'aterm',
  'kterm',
  'rio',
  'contour',
  'zutty',
  'termite',
  // Wayland app ids that name no terminal by any marker above.
  'org.gnome.console',
  'com.raggesilver.blackbox',
  'org.codeberg.dnkl.foot',
  'org.codeberg.dnkl.footclient',
  'com.system76.cosmicterm',
]);

export function isTerminalApp(name: string): boolean {
  const lower = name.trim().toLowerCase();
  return TERMINAL_APP_NAMES.includes(lower) || TERMINAL_APP_MARKERS.some((marker) => lower.includes(marker));
}
