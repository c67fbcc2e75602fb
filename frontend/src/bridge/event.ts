import { Channel, invoke } from './transport';

export interface AppEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

/** Listens to an event emitted by any window; resolves to the function that stops listening. */
export async function listen<T>(event: string, handler: (event: AppEvent<T>) => void): Promise<UnlistenFn> {
  const channel = new Channel<AppEvent<T>>(handler);
  const eventId = await invoke<number>('plugin:event|listen', { event, handler: channel });
  return async () => {
    channel.close();
    await invoke('plugin:event|unlisten', { event, eventId });
  };
}

/** Sends an event to every window's listeners. */
export async function emit<T>(event: string, payload?: T): Promise<void> {
  await invoke('plugin:event|emit', { event, payload: payload ?? null });
}
