import { useEffect } from 'preact/hooks';
import { emit } from '../../bridge/event';
import { messageOf } from '../../errors';
import { TRANSLATION_CANCEL_EVENT } from '../../workflows/events';
import type { ViewProps } from '../viewProps';

function requestCancel(): void {
  emit(TRANSLATION_CANCEL_EVENT).catch((error) => console.error('[App] Could not send cancel:', messageOf(error)));
}

export function LoadingView(_props: ViewProps) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') requestCancel();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  return (
    <main data-route="loading" style={{ display: 'flex', alignItems: 'center', gap: '4px', padding: '4px', fontSize: '12px' }}>
      <span>Loading</span>
      <button type="button" style={{ fontSize: '11px' }} onClick={requestCancel}>
        Cancel (Esc)
      </button>
    </main>
  );
}
