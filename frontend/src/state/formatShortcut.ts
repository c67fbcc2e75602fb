// Display form of an accelerator, as Linux desktops write key combinations: "Ctrl+Alt+T",
// "Shift+F5", "Super+Space". Only the display changes; the stored accelerator keeps its words.

/** The accelerator's modifier words (any case, as the back end reads them) and their Linux names. */
const MODIFIER_NAMES: Readonly<Record<string, string>> = {
  commandorcontrol: 'Ctrl',
  cmdorctrl: 'Ctrl',
  commandorctrl: 'Ctrl',
  control: 'Ctrl',
  ctrl: 'Ctrl',
  command: 'Ctrl',
  cmd: 'Ctrl',
  alt: 'Alt',
  option: 'Alt',
  shift: 'Shift',
  super: 'Super',
  meta: 'Super',
};

/** Key values whose accelerator word is not what a Linux desktop shows. */
const KEY_NAMES: Readonly<Record<string, string>> = {
  plus: '+',
  arrowup: 'Up',
  arrowdown: 'Down',
  arrowleft: 'Left',
  arrowright: 'Right',
  escape: 'Esc',
  pageup: 'Page Up',
  pagedown: 'Page Down',
};

/** The parts of an accelerator; a trailing "++" (or "+" alone) is the plus key itself. */
function partsOf(accelerator: string): string[] {
  if (accelerator === '+') return ['+'];
  if (accelerator.endsWith('++')) return [...accelerator.slice(0, -2).split('+'), '+'];
  return accelerator.split('+');
}

/** "CommandOrControl+Alt+T" → "Ctrl+Alt+T"; "Control+Shift+F5" → "Ctrl+Shift+F5". */
export function formatShortcut(accelerator: string): string {
  return partsOf(accelerator)
    .map((part) => {
      const word = part.toLowerCase();
      return MODIFIER_NAMES[word] ?? KEY_NAMES[word] ?? (part.length === 1 ? part.toUpperCase() : part);
    })
    .join('+');
}
