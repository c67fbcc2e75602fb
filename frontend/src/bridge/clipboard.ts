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
