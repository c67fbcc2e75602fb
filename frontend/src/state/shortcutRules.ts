// Which accelerators may be the user's shortcuts. A shortcut takes its key from every
// application, so one without a real modifier would swallow the user's typing; the back end's
// global-shortcut facility refuses the same ones.

const MODIFIER_WORDS = new Set([
  'commandorcontrol', 'cmdorctrl', 'commandorctrl', 'control', 'ctrl', 'command', 'cmd',
  'alt', 'option', 'shift', 'super', 'meta',
]);
const CONTROL_WORDS = new Set(['commandorcontrol', 'cmdorctrl', 'commandorctrl', 'control', 'ctrl', 'command', 'cmd']);
const ALT_WORDS = new Set(['alt', 'option']);
/** Nobody types them, so they may stand alone. */
const FUNCTION_KEY = /^f([1-9]|1\d|2[0-4])$/;

export const NEEDS_MODIFIER = 'it needs Control, Alt or Super: without one it would take the key from what you type';
export const SYSTEM_COMBINATION = 'Control+Alt+Delete belongs to the system';

/** The modifier words and the key of an accelerator; a trailing "++" is the plus key. */
function split(accelerator: string): { modifiers: string[]; key: string } {
  const plusKey = accelerator.endsWith('++') || accelerator === '+';
  const body = plusKey ? accelerator.slice(0, -2) : accelerator;
  const parts = body === '' ? [] : body.split('+');
  const key = plusKey ? '+' : (parts.pop() ?? '');
  return { modifiers: parts.map((p) => p.toLowerCase()), key: key.toLowerCase() };
}

/** Why the accelerator cannot be a shortcut, or null when it can. Its grammar is the facility's to check. */
export function shortcutProblem(accelerator: string): string | null {
  const { modifiers, key } = split(accelerator);
  const known = modifiers.filter((m) => MODIFIER_WORDS.has(m));
  const real = known.filter((m) => m !== 'shift');
  if (real.length === 0 && !FUNCTION_KEY.test(key)) return NEEDS_MODIFIER;
  const distinct = new Set(known.map((m) => (CONTROL_WORDS.has(m) ? 'control' : ALT_WORDS.has(m) ? 'alt' : m)));
  if ((key === 'delete' || key === 'del') && distinct.size === 2 && distinct.has('control') && distinct.has('alt')) {
    return SYSTEM_COMBINATION;
  }
  return null;
}
