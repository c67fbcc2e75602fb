// Display form of an accelerator: modifier words become their key symbols, "+" becomes a blank.

const SYMBOLS: readonly (readonly [string, string])[] = [
  ['CommandOrControl', '⌘'],
  ['Control', '⌃'],
  ['Alt', '⌥'],
  ['Shift', '⇧'],
];

/** "CommandOrControl+Alt+T" → "⌘ ⌥ T"; "Control+Shift+F5" → "⌃ ⇧ F5". */
export function formatShortcut(accelerator: string): string {
  let text = accelerator;
  // CommandOrControl goes first so that its "Control" is not turned into ⌃.
  for (const [word, symbol] of SYMBOLS) text = text.replace(word, symbol);
  return text.replaceAll('+', ' ');
}
