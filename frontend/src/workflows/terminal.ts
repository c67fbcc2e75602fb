// Terminals treat Control+V differently from other windows, so the replacement step needs
// to know whether the target is one. Matching is by substring of the lower-cased name.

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
]);

export function isTerminalApp(name: string): boolean {
  const lower = name.toLowerCase();
  return TERMINAL_APP_MARKERS.some((marker) => lower.includes(marker));
}
