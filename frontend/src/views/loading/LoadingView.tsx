// The loading window: a small dark panel that says a run is at work, for how long, and offers to
// cancel it. The run tells it when it starts and how it ended ("loading-status").

import { useEffect, useRef, useState } from 'preact/hooks';
import { emit } from '../../bridge/event';
import { getSessionInfo } from '../../bridge/session';
import { messageOf } from '../../errors';
import {
  LOADING_READY_EVENT,
  LOADING_STATUS_EVENT,
  TRANSLATION_CANCEL_EVENT,
  type LoadingPhase,
  type LoadingStatus,
} from '../../workflows/events';
import { useAppEvent } from '../useAppEvent';
import type { ViewProps } from '../viewProps';
import './loading.css';

/** One more full stop this often: a steady sign of life. */
export const DOT_STEP_MS = 250;
/** After three dots the label starts again without any. */
const MAX_DOTS = 3;
/** The elapsed count is in whole seconds. */
export const COUNT_STEP_MS = 1000;
/** A quick run is over before the cancel control would appear, so it only shows for a slow one. */
export const CANCEL_FROM_SECONDS = 2;

function requestCancel(): void {
  emit(TRANSLATION_CANCEL_EVENT).catch((error) => console.error('[App] Could not send cancel:', messageOf(error)));
}

function phaseOf(status: unknown): LoadingPhase {
  return status === 'done' || status === 'error' ? status : 'loading';
}

/**
 * The run's phase and kind as the "loading-status" events say, and the whole seconds counted while
 * loading; each new start counts from 0 again.
 */
function useLoadingStatus() {
  const [phase, setPhase] = useState<LoadingPhase>('loading');
  const [enhancing, setEnhancing] = useState(false);
  const [elapsed, setElapsed] = useState(0);
  const counter = useRef<ReturnType<typeof setInterval> | null>(null);

  const stopCounting = () => {
    if (counter.current) clearInterval(counter.current);
    counter.current = null;
  };
  // Started and stopped right where the status changes, so a new start's first second is a whole one.
  const countFromZero = () => {
    stopCounting();
    setElapsed(0);
    counter.current = setInterval(() => setElapsed((s) => s + 1), COUNT_STEP_MS);
  };
  useEffect(() => {
    countFromZero();
    return stopCounting;
  }, []);

  useAppEvent<Partial<LoadingStatus> | null>(
    LOADING_STATUS_EVENT,
    (payload) => {
      const next = phaseOf(payload?.status);
      setPhase(next);
      if (next === 'loading') countFromZero();
      else stopCounting();
      if (typeof payload?.isEnhancing === 'boolean') setEnhancing(payload.isEnhancing);
    },
    '[App] Could not listen for the loading status:',
    // The run that created this window said "loading" before this page listened.
    () => emit(LOADING_READY_EVENT).catch((error) => console.error('[App] Could not ask for the loading status:', messageOf(error))),
  );

  return { phase, enhancing, elapsed };
}

/**
 * Whether Escape cancels the run this window shows. Only X11 key grabs let the run take the key
 * system-wide; a Wayland compositor lets no program take a key for itself (a shortcut portal binds
 * only combinations the user confirmed), and this window never has the keyboard (it would take
 * the keystrokes meant for the user's application), so there the cancel control names no key.
 * Until the back end answers, no key is promised.
 */
function useEscapeCancels(): boolean {
  const [cancels, setCancels] = useState(false);
  useEffect(() => {
    let mounted = true;
    getSessionInfo()
      .then((info) => {
        if (mounted) setCancels(info.shortcuts === 'grab');
      })
      .catch((error) => console.error('[App] Could not ask which session this is:', messageOf(error)));
    return () => {
      mounted = false;
    };
  }, []);
  return cancels;
}

function useDots(): number {
  const [dots, setDots] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => setDots((n) => (n + 1) % (MAX_DOTS + 1)), DOT_STEP_MS);
    return () => clearInterval(timer);
  }, []);
  return dots;
}

export function LoadingView(_props: ViewProps) {
  const { phase, enhancing, elapsed } = useLoadingStatus();
  const loading = phase === 'loading';
  const dots = useDots();
  const escapeCancels = useEscapeCancels();

  // Escape in this window, should it ever have the focus; the run itself takes Escape system-wide
  // where the session lets it.
  // Read at the key press, so a status that just ended the loading is already heeded.
  const loadingNow = useRef(loading);
  loadingNow.current = loading;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && loadingNow.current) requestCancel();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  let mark;
  let label;
  if (phase === 'done') {
    mark = <span class="loading-mark loading-mark--done" aria-hidden="true">✓</span>;
    label = 'Done!';
  } else if (phase === 'error') {
    mark = <span class="loading-mark loading-mark--error" aria-hidden="true">✗</span>;
    label = 'Error';
  } else {
    mark = <span class="loading-spinner" aria-hidden="true" />;
    // The dots keep a fixed width, so the label does not wobble as they come and go.
    label = (
      <>
        {enhancing ? 'Enhancing' : 'Translating'}
        <span class="loading-dots">{'.'.repeat(dots)}</span>
      </>
    );
  }

  return (
    <main data-route="loading" class="loading">
      {/* A paragraph, so that screen readers get the text: a bare div exposes none. */}
      <p class="loading-row">
        {mark}
        <span class="loading-label">{label}</span>
        {loading && elapsed > 0 && <span class="loading-count">{elapsed}s</span>}
      </p>
      {loading && elapsed >= CANCEL_FROM_SECONDS && (
        <button type="button" class="loading-cancel" onClick={requestCancel}>
          {escapeCancels ? 'Cancel (Esc)' : 'Cancel'}
        </button>
      )}
    </main>
  );
}
