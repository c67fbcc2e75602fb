import { invoke } from './transport';

export function readText(): Promise<string> {
  return invoke<string>('plugin:clipboard-manager|read_text');
}

export async function writeText(text: string): Promise<void> {
  await invoke('plugin:clipboard-manager|write_text', { text });
}

/** A counter that grows whenever another program (or this one) takes the clipboard. */
export function changeCount(): Promise<number> {
  return invoke<number>('plugin:clipboard-manager|change_count');
}

/**
 * The change count as soon as it differs from `since`, or as it stands after `timeoutMs` (then
 * equal to `since`). Given the count read before a copy keystroke, it answers the moment the
 * application has taken the clipboard, even when that happened before this call.
 */
export function awaitChange(since: number, timeoutMs: number): Promise<number> {
  return invoke<number>('plugin:clipboard-manager|await_change', { since, timeoutMs });
}

/** What the application in front has selected, when it owns the primary selection (a terminal); "" otherwise. */
export function readForegroundSelection(): Promise<string> {
  return invoke<string>('plugin:clipboard-manager|read_foreground_selection');
}

/** Takes the primary selection with the text (what a terminal pastes on Shift+Insert). */
export async function writePrimary(text: string): Promise<void> {
  await invoke('plugin:clipboard-manager|write_primary', { text });
}

/** Lets the clipboard go when this program holds it. */
export async function clear(): Promise<void> {
  await invoke('plugin:clipboard-manager|clear');
}

export type SelectionName = 'clipboard' | 'primary';
/** Another program fetched the text, the time ran out, or another program took the selection. */
export type FetchOutcome = 'fetched' | 'timeout' | 'lost';

/**
 * Resolves once another program has fetched what this program offers on the selection (a
 * request made after this call), after `timeoutMs`, or when the offer is gone. The request is
 * sent at once, so a keystroke sent after this call is covered.
 */
export function awaitFetch(selection: SelectionName, timeoutMs: number): Promise<FetchOutcome> {
  return invoke<FetchOutcome>('plugin:clipboard-manager|await_fetch', { selection, timeoutMs });
}
