import type { ReadonlySignal } from '@preact/signals';
import type { AutoSave } from '../state/autoSave';
import type { BindingKind } from '../state/shortcutBinding';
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
  /** The `error` of each of the instance's shortcut bindings, so the window can show a refused one. */
  bindingErrors?: BindingErrors;
}

/** Each binding's last registration failure, or null while it works. */
export type BindingErrors = Partial<Record<BindingKind, ReadonlySignal<string | null>>>;
