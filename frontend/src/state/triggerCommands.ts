// The trigger command for each action, and how each desktop binds it to the user's accelerator,
// for sessions that let no program take key combinations.

import type { BindingKind } from './shortcutBinding';

export interface TriggerAction {
  kind: BindingKind;
  label: string;
  /** The argument of `verbastra --run`. */
  run: 'translate' | 'popup' | 'enhance';
}

export const TRIGGER_ACTIONS: readonly TriggerAction[] = Object.freeze([
  { kind: 'translate', label: 'Translate & Replace', run: 'translate' },
  { kind: 'popup', label: 'Translate & Popup', run: 'popup' },
  { kind: 'enhance', label: 'Enhance & Replace', run: 'enhance' },
]);

export function triggerCommand(action: TriggerAction): string {
  return `verbastra --run ${action.run}`;
}

type Modifier = 'ctrl' | 'alt' | 'shift' | 'super';

const MODIFIER_WORDS: Readonly<Record<string, Modifier>> = Object.freeze({
  commandorcontrol: 'ctrl',
  cmdorctrl: 'ctrl',
  commandorctrl: 'ctrl',
  control: 'ctrl',
  ctrl: 'ctrl',
  command: 'ctrl',
  cmd: 'ctrl',
  alt: 'alt',
  option: 'alt',
  shift: 'shift',
  super: 'super',
  meta: 'super',
});

/** Key words of the accelerator grammar and characters without a keysym of their own name. */
const KEYSYM_NAMES: Readonly<Record<string, string>> = Object.freeze({
  arrowup: 'Up',
  up: 'Up',
  arrowdown: 'Down',
  down: 'Down',
  arrowleft: 'Left',
  left: 'Left',
  arrowright: 'Right',
  right: 'Right',
  enter: 'Return',
  return: 'Return',
  escape: 'Escape',
  esc: 'Escape',
  space: 'space',
  tab: 'Tab',
  backspace: 'BackSpace',
  delete: 'Delete',
  del: 'Delete',
  insert: 'Insert',
  ins: 'Insert',
  home: 'Home',
  end: 'End',
  pageup: 'Prior',
  pagedown: 'Next',
  plus: 'plus',
  ',': 'comma',
  '.': 'period',
  '/': 'slash',
  ';': 'semicolon',
  "'": 'apostrophe',
  '[': 'bracketleft',
  ']': 'bracketright',
  '\\': 'backslash',
  '-': 'minus',
  '=': 'equal',
  '`': 'grave',
});

interface ParsedAccelerator {
  modifiers: Modifier[];
  /** The key's keysym name: "t", "F5", "Return". */
  key: string;
}

const MODIFIER_ORDER: readonly Modifier[] = ['ctrl', 'alt', 'shift', 'super'];

function parse(accelerator: string): ParsedAccelerator {
  const words = accelerator.split('+');
  const last = words.pop() ?? '';
  const modifiers = new Set<Modifier>();
  for (const word of words) {
    const modifier = MODIFIER_WORDS[word.toLowerCase()];
    if (modifier) modifiers.add(modifier);
  }
  const lower = last.toLowerCase();
  let key = KEYSYM_NAMES[lower] ?? KEYSYM_NAMES[last];
  if (!key) key = /^f\d{1,2}$/.test(lower) ? lower.toUpperCase() : lower;
  return { modifiers: MODIFIER_ORDER.filter((m) => modifiers.has(m)), key };
}

const SWAY_MODIFIERS: Readonly<Record<Modifier, string>> = { ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift', super: 'Mod4' };
const HYPRLAND_MODIFIERS: Readonly<Record<Modifier, string>> = { ctrl: 'CTRL', alt: 'ALT', shift: 'SHIFT', super: 'SUPER' };

/** "CommandOrControl+Alt+T" → "Ctrl+Alt+t", sway's key-combination syntax. */
export function swayKeys(accelerator: string): string {
  const { modifiers, key } = parse(accelerator);
  return [...modifiers.map((m) => SWAY_MODIFIERS[m]), key].join('+');
}

/** The sway configuration line that runs the action on the accelerator. */
export function swayLine(accelerator: string, action: TriggerAction): string {
  return `bindsym ${swayKeys(accelerator)} exec ${triggerCommand(action)}`;
}

/** The Hyprland configuration line: "bind = CTRL ALT, T, exec, verbastra --run translate". */
export function hyprlandLine(accelerator: string, action: TriggerAction): string {
  const { modifiers, key } = parse(accelerator);
  const hyprKey = key.length === 1 ? key.toUpperCase() : key;
  return `bind = ${modifiers.map((m) => HYPRLAND_MODIFIERS[m]).join(' ')}, ${hyprKey}, exec, ${triggerCommand(action)}`;
}

export type DesktopId = 'sway' | 'hyprland' | 'gnome' | 'kde';

export const DESKTOP_NAMES: Readonly<Record<DesktopId, string>> = Object.freeze({
  sway: 'sway',
  hyprland: 'Hyprland',
  gnome: 'GNOME',
  kde: 'KDE Plasma',
});

/** Desktops that name themselves otherwise but are GNOME underneath. */
const GNOME_FAMILY = new Set(['gnome', 'gnome-classic', 'ubuntu', 'pop', 'zorin']);

/** The desktop that `desktop` (XDG_CURRENT_DESKTOP's first entry, lower case) names, if known. */
export function knownDesktop(desktop: string): DesktopId | null {
  if (desktop === 'sway') return 'sway';
  if (desktop === 'hyprland') return 'hyprland';
  if (desktop === 'kde' || desktop === 'plasma') return 'kde';
  if (GNOME_FAMILY.has(desktop)) return 'gnome';
  return null;
}

/** Every desktop the tab explains, the detected one first. */
export function desktopsInOrder(desktop: string): DesktopId[] {
  const all: DesktopId[] = ['sway', 'hyprland', 'gnome', 'kde'];
  const first = knownDesktop(desktop);
  return first ? [first, ...all.filter((d) => d !== first)] : all;
}
