import { messageOf } from '../errors';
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

/**
 * Listens to `event` until the returned function is called, which may be before the listener is
 * even in place. `onListening` runs once it is; `failure` starts the error line logged when it
 * cannot be set up.
 */
export function follow<T>(event: string, handler: (payload: T) => void, failure: string, onListening?: () => void): () => void {
  let stopped = false;
  let unlisten: UnlistenFn | null = null;
  listen<T>(event, ({ payload }) => handler(payload)).then(
    (stop) => {
      if (stopped) {
        void stop().catch(() => {});
        return;
      }
      unlisten = stop;
      onListening?.();
    },
    (error) => console.error(failure, messageOf(error)),
  );
  return () => {
    stopped = true;
    if (unlisten) void unlisten().catch(() => {});
  };
}
