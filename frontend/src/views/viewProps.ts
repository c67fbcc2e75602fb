import type { AutoSave } from '../state/autoSave';
import type { AppState } from '../state/appState';
import type { Workflows } from '../workflows/workflows';

/** What AppRoot hands every view: the instance's state and its workflows. */
export interface ViewProps {
  state: AppState;
  workflows: Workflows;
}

export interface SettingsViewProps extends ViewProps {
  /** The settings window's auto-save; null until the instance has started it. */
  autoSave: AutoSave | null;
}
