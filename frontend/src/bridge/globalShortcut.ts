import { Channel, invoke } from './transport';

export type ShortcutState = 'Pressed' | 'Released';

export interface ShortcutEvent {
  shortcut: string;
  id: number;
  state: ShortcutState;
}

export function isRegistered(shortcut: string): Promise<boolean> {
  return invoke<boolean>('plugin:global-shortcut|is_registered', { shortcut });
}

export async function register(shortcut: string, handler: (event: ShortcutEvent) => void): Promise<void> {
  const channel = new Channel<ShortcutEvent>(handler);
  await invoke('plugin:global-shortcut|register', { shortcuts: [shortcut], handler: channel });
}

export async function unregister(shortcut: string): Promise<void> {
  await invoke('plugin:global-shortcut|unregister', { shortcuts: [shortcut] });
}
