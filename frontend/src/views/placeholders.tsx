// Stand-ins for the three views until they are built: each names its route, and the loading one
// can already cancel the run under way.

import { useEffect } from 'preact/hooks';
import { emit } from '../bridge/event';
import { messageOf } from '../errors';
import type { AutoSave } from '../state/autoSave';
import type { AppState } from '../state/appState';
import { TRANSLATION_CANCEL_EVENT } from '../workflows/events';
import type { Workflows } from '../workflows/workflows';

export interface ViewProps {
  state: AppState;
  workflows: Workflows;
}

export interface SettingsViewProps extends ViewProps {
  /** The settings window's auto-save; null until the instance has started it. */
  autoSave: AutoSave | null;
}

export function SettingsPlaceholder(_props: SettingsViewProps) {
  return <main data-route="settings">Settings</main>;
}

export function PopupPlaceholder(_props: ViewProps) {
  return <main data-route="popup">Popup</main>;
}

function requestCancel(): void {
  emit(TRANSLATION_CANCEL_EVENT).catch((error) => console.error('[App] Could not send cancel:', messageOf(error)));
}

export function LoadingPlaceholder(_props: ViewProps) {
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
