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

// The channel of each accelerator this page registered, closed when it is replaced or released.
const channels = new Map<string, Channel<ShortcutEvent>>();

function closeChannel(shortcut: string): void {
  channels.get(shortcut)?.close();
  channels.delete(shortcut);
}

export async function register(shortcut: string, handler: (event: ShortcutEvent) => void): Promise<void> {
  const channel = new Channel<ShortcutEvent>(handler);
  try {
    await invoke('plugin:global-shortcut|register', { shortcuts: [shortcut], handler: channel });
  } catch (error) {
    channel.close();
    throw error;
  }
  closeChannel(shortcut);
  channels.set(shortcut, channel);
}

export async function unregister(shortcut: string): Promise<void> {
  await invoke('plugin:global-shortcut|unregister', { shortcuts: [shortcut] });
  closeChannel(shortcut);
}
