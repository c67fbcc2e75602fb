import { Channel, invoke } from './transport';

/**
 * A press and its release; or the desktop took the key away (a keyboard layout without it) and
 * later gave it back.
 */
export type ShortcutState = 'Pressed' | 'Released' | 'Lost' | 'Regained';

/** The run a binding's shortcut starts; a trigger from outside (`verbastra --run ACTION`) names it. */
export type ShortcutAction = 'translate' | 'popup' | 'enhance';

export interface ShortcutEvent {
  shortcut: string;
  id: number;
  state: ShortcutState;
  /** Why, with "Lost". */
  error?: string;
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

async function registerThrough(
  shortcut: string,
  handler: (event: ShortcutEvent) => void,
  send: (channel: Channel<ShortcutEvent>) => Promise<unknown>,
): Promise<void> {
  const channel = new Channel<ShortcutEvent>(handler);
  try {
    await send(channel);
  } catch (error) {
    channel.close();
    throw error;
  }
  closeChannel(shortcut);
  channels.set(shortcut, channel);
}

/**
 * Registers `shortcut`; with `action`, a trigger of that action from outside the keyboard reaches
 * `handler` too, as a press and a release of the shortcut.
 */
export function register(
  shortcut: string,
  handler: (event: ShortcutEvent) => void,
  action?: ShortcutAction,
): Promise<void> {
  return registerThrough(shortcut, handler, (channel) =>
    invoke('plugin:global-shortcut|register', {
      shortcuts: [shortcut],
      handler: channel,
      ...(action ? { action } : {}),
    }),
  );
}

/** The accelerator the facility takes for `registerCancelKey`; `unregister` gives it back. */
export const CANCEL_KEY = 'Escape';

/**
 * Takes Escape alone, the key that cancels a run. The facility refuses bare keys to `register`,
 * since a user's shortcut must never swallow typing; this one is held only while a run shows.
 */
export function registerCancelKey(handler: (event: ShortcutEvent) => void): Promise<void> {
  return registerThrough(CANCEL_KEY, handler, (channel) =>
    invoke('plugin:global-shortcut|register_cancel_key', { handler: channel }),
  );
}

export async function unregister(shortcut: string): Promise<void> {
  await invoke('plugin:global-shortcut|unregister', { shortcuts: [shortcut] });
  closeChannel(shortcut);
}
