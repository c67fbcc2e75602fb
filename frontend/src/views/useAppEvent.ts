// Follows an event between windows for as long as a view is drawn.

import { useEffect, useRef } from 'preact/hooks';
import { follow } from '../bridge/event';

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

  useEffect(
    () =>
      follow<T>(
        event,
        (payload) => handler.current(payload),
        failure,
        () => listening.current?.(),
      ),
    [event],
  );
}
