// Every window loads this page and runs one complete instance of the front end: its own state,
// workflows, shortcut bindings and cancel listener. The location hash picks the view.

import { useEffect, useState } from 'preact/hooks';
import { follow } from '../bridge/event';
import { AppState } from '../state/appState';
import { AutoSave } from '../state/autoSave';
import { AutoStartSync } from '../state/autoStartSync';
import { offerFlushBeforeExit } from '../state/exitFlush';
import { SettingsSync } from '../state/settingsSync';
import { ShortcutBinding } from '../state/shortcutBinding';
import { messageOf } from '../errors';
import { SETTINGS_SAVED_EVENT, TRANSLATION_CANCEL_EVENT } from '../workflows/events';
import { WindowRunGuard } from '../workflows/runGuard';
import type { WorkflowDeps } from '../workflows/runContext';
import { Workflows } from '../workflows/workflows';
import { LoadingView } from './loading/LoadingView';
import { PopupView } from './popup/PopupView';
import { SettingsView } from './settings/SettingsView';
import type { BindingErrors } from './viewProps';

export type Route = 'settings' | 'popup' | 'loading';

/** Only the two exact hashes select a small window; anything else is the settings window. */
export function routeOf(hash: string): Route {
  if (hash === '#/popup') return 'popup';
  if (hash === '#/loading') return 'loading';
  return 'settings';
}

interface Instance {
  state: AppState;
  guard: WindowRunGuard;
  sync: SettingsSync;
  workflows: Workflows;
  route: Route;
}

export interface AppRootProps {
  /** Given by tests; a page creates its own. */
  state?: AppState;
  /** Given by tests; a page reads its location once. */
  hash?: string;
  workflowDeps?: WorkflowDeps;
}

/** Starts what the instance runs in the background; the returned function stops it again. */
function start(
  instance: Instance,
  onAutoSave: (autoSave: AutoSave) => void,
  onBindings: (errors: BindingErrors) => void,
): () => void {
  const { state, sync, workflows, route, guard } = instance;
  void sync.restore();
  let stopGuard: (() => Promise<void>) | null = null;
  guard.start().then(
    (stop) => (stopGuard = stop),
    (error) => console.error('[App] Could not follow the other windows\' runs:', messageOf(error)),
  );
  // In the order of the settings window rows: translate, popup, enhance. A press before the
  // settings are read waits for them.
  const bindings = [
    new ShortcutBinding(state, 'translate', () => workflows.translate(), sync.status),
    new ShortcutBinding(state, 'popup', () => workflows.translatePopup(), sync.status),
    new ShortcutBinding(state, 'enhance', () => workflows.enhance(), sync.status),
  ];
  onBindings(Object.fromEntries(bindings.map((binding) => [binding.kind, binding.error])));

  const stopCancel = follow(
    TRANSLATION_CANCEL_EVENT,
    () => {
      console.info('[App] Cancel event received');
      state.cancelTranslation();
    },
    '[App] Could not listen for cancel requests:',
  );
  // The other windows read the settings file again after each save: a run they start, and the
  // shortcuts they take over when the settings window closes, follow what the user set.
  const stopFollowingSaves =
    route === 'settings'
      ? null
      : follow(
          SETTINGS_SAVED_EVENT,
          () => {
            console.info('[Settings] Saved in the settings window: reading them again');
            void sync.restore();
          },
          '[App] Could not follow the settings window\'s saves:',
        );

  // Only the settings window writes the settings file; the other windows only read it.
  const autoSave = route === 'settings' ? new AutoSave(state, sync) : null;
  if (autoSave) onAutoSave(autoSave);
  const withdrawFlush = autoSave ? offerFlushBeforeExit(autoSave) : null;
  // The login entry follows the setting from the same single writer.
  const autoStartSync = route === 'settings' ? new AutoStartSync(state) : null;

  return () => {
    for (const binding of bindings) binding.dispose();
    autoSave?.dispose();
    withdrawFlush?.();
    autoStartSync?.dispose();
    if (stopGuard) void stopGuard();
    stopCancel();
    stopFollowingSaves?.();
  };
}

export function AppRoot({ state, hash, workflowDeps }: AppRootProps = {}) {
  const [instance] = useState<Instance>(() => {
    const appState = state ?? new AppState();
    const guard = new WindowRunGuard();
    return {
      state: appState,
      guard,
      sync: new SettingsSync(appState),
      workflows: new Workflows(appState, { guard, ...workflowDeps }),
      route: routeOf(hash ?? window.location.hash),
    };
  });
  const [autoSave, setAutoSave] = useState<AutoSave | null>(null);
  const [bindingErrors, setBindingErrors] = useState<BindingErrors>({});

  useEffect(() => start(instance, setAutoSave, setBindingErrors), [instance]);

  const props = { state: instance.state, workflows: instance.workflows };
  switch (instance.route) {
    case 'popup':
      return <PopupView {...props} />;
    case 'loading':
      return <LoadingView {...props} />;
    default:
      return <SettingsView {...props} autoSave={autoSave} bindingErrors={bindingErrors} />;
  }
}
