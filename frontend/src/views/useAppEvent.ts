// Follows an event between windows for as long as a view is drawn.

import { useEffect, useRef } from 'preact/hooks';
import { listen } from '../bridge/event';
import { messageOf } from '../errors';

/**
 * Calls `onEvent` with each payload of `event` while the component lives. `onListening` runs once
 * the listener is in place: the moment to ask a sender for what it sent before this page listened.
 * `failure` starts the error line logged when the listener cannot be set up.
 */
export function useAppEvent<T>(event: string, onEvent: (payload: T) => void, failure: string, onListening?: () => void): void {
  // The latest callbacks, so a re-render never re-registers the listener.
  const handler = useRef(onEvent);
  handler.current = onEvent;
  const listening = useRef(onListening);
  listening.current = onListening;

  useEffect(() => {
    let stopped = false;
    let unlisten: (() => Promise<void>) | null = null;
    listen<T>(event, ({ payload }) => handler.current(payload)).then(
      (stop) => {
        if (stopped) {
          void stop().catch(() => {});
          return;
        }
        unlisten = stop;
        listening.current?.();
      },
      (error) => console.error(failure, messageOf(error)),
    );
    return () => {
      stopped = true;
      if (unlisten) void unlisten().catch(() => {});
    };
  }, [event]);
}
