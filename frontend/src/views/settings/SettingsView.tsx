// The settings window: title bar with menus, tabs, the tab's content beside the live console,
// and the status bar.

import { signal } from '@preact/signals';
import { useCallback, useEffect, useLayoutEffect, useState } from 'preact/hooks';
import { invoke } from '../../bridge/transport';
import { ServerModelList } from '../../engine/serverModels';
import { messageOf } from '../../errors';
import { SessionInfoState } from '../../state/sessionInfo';
import { ShortcutRecorder } from '../../state/shortcutRecorder';
import { ConsolePanel } from '../console/ConsolePanel';
import { copyText } from '../console/copyText';
import { LogCapture } from '../console/logCapture';
import type { SettingsViewProps } from '../viewProps';
import { FeedbackTab } from './FeedbackTab';
import { GeneralTab } from './GeneralTab';
import { CustomModelList, type FetchModels } from './customModels';
import { KeyTest, type Translate } from './keyTest';
import type { MenuAction } from './menus';
import { ShortcutsTab } from './ShortcutsTab';
import { StatusBar } from './StatusBar';
import { TAB_PANEL_ID, TabBar, tabId, type TabId } from './TabBar';
import { TitleBar } from './TitleBar';
import { ToastStack } from './ToastStack';
import { Toasts } from './toasts';
import { TutorialTab } from './TutorialTab';
import './settings.css';

export interface SettingsViewExtras {
  /** Given by tests; the page uses the engine's own. */
  translate?: Translate;
  /** Given by tests; the page fetches the hosted list itself. */
  serverModels?: ServerModelList;
  /** Given by tests; the page asks the user's own server. */
  fetchCustomModels?: FetchModels;
  /** Given by tests; the page asks the back end. */
  session?: SessionInfoState;
}

/** What one settings window keeps for its whole life (none of it persisted). */
function createParts(props: SettingsViewProps & SettingsViewExtras) {
  const toasts = new Toasts();
  return {
    toasts,
    logs: new LogCapture(),
    serverModels: props.serverModels ?? new ServerModelList(),
    keyTest: new KeyTest(props.state, props.translate),
    customModels: new CustomModelList(props.state, props.fetchCustomModels),
    recorder: new ShortcutRecorder(
      props.state,
      (message) => toasts.success(message),
      (message) => toasts.plain([message]),
    ),
    keyVisible: signal(false),
    session: props.session ?? new SessionInfoState(),
  };
}

function hideWindow(): void {
  // The window stays alive (with its console and shortcuts); the tray brings it back.
  invoke('hide_settings_window').catch((error) => console.error('[App] Could not hide the window:', messageOf(error)));
}

export function SettingsView(props: SettingsViewProps & SettingsViewExtras) {
  const { state, autoSave, bindingErrors } = props;
  const [parts] = useState(() => createParts(props));
  const { toasts, logs, serverModels, keyTest, customModels, recorder, keyVisible, session } = parts;
  const [activeTab, setActiveTab] = useState<TabId>('general');
  const [openMenu, setOpenMenu] = useState<string | null>(null);
  const [consoleVisible, setConsoleVisible] = useState(true);

  // Before any effect of the page logs: the console should show the start-up lines too.
  useLayoutEffect(() => {
    logs.start();
    return () => logs.stop();
  }, [logs]);

  useEffect(() => {
    void serverModels.start();
    void session.start();
    const stopKeyTest = keyTest.start();
    const stopCustomModels = customModels.start();
    // Capture phase on the window: a recording sees every key before any control does.
    const stopRecorder = recorder.listen(window);
    return () => {
      stopKeyTest();
      stopCustomModels();
      stopRecorder();
      recorder.cancel();
      toasts.dispose();
    };
  }, [parts]);

  const copyLogs = useCallback(
    (toast: string) => {
      // The toast does not wait for the write: the user sees at once that Copy was taken.
      void copyText(logs.lines.value.join('\n'));
      toasts.success(toast);
    },
    [logs, toasts],
  );

  const copyCommand = useCallback(
    (text: string) => {
      void copyText(text);
      toasts.success('Copied!');
    },
    [toasts],
  );

  const runMenuAction = useCallback(
    (action: MenuAction) => {
      switch (action) {
        case 'quit':
          hideWindow();
          break;
        case 'clear-logs':
          logs.clear();
          break;
        case 'copy-logs':
          copyLogs('Logs copied!');
          break;
        case 'toggle-console':
          setConsoleVisible((visible) => !visible);
          break;
        case 'about':
          toasts.plain(['Verbastra v1.0.0', 'Lexoria with AI'], '✨');
          break;
      }
    },
    [logs, toasts, copyLogs],
  );

  const errors = bindingErrors ?? {};
  return (
    <main data-route="settings" class="settings">
      <TitleBar
        saveStatus={autoSave?.status.value ?? 'idle'}
        openMenu={openMenu}
        onOpenChange={setOpenMenu}
        consoleVisible={consoleVisible}
        onAction={runMenuAction}
      />
      <TabBar active={activeTab} onSelect={setActiveTab} />
      <div class={`settings__body${consoleVisible ? ' settings__body--with-console' : ''}`}>
        <div class="settings__content" role="tabpanel" id={TAB_PANEL_ID} aria-labelledby={tabId(activeTab)}>
          {activeTab === 'general' && (
            <GeneralTab state={state} serverModels={serverModels} customModels={customModels} keyTestStatus={keyTest.status} keyVisible={keyVisible} openUrl={openKeyPage} />
          )}
          {activeTab === 'shortcuts' && <ShortcutsTab state={state} recorder={recorder} bindingErrors={errors} session={session.info} onCopy={copyCommand} />}
          {activeTab === 'feedback' && <FeedbackTab state={state} />}
          {activeTab === 'tutorial' && <TutorialTab state={state} />}
        </div>
        {consoleVisible && (
          <div class="settings__console">
            <ConsolePanel lines={logs.lines} onCopy={() => copyLogs('Copied!')} onClear={() => logs.clear()} />
          </div>
        )}
      </div>
      <StatusBar state={state} bindingErrors={errors} session={session.info} />
      <ToastStack toasts={toasts} />
    </main>
  );
}

function openKeyPage(address: string): void {
  // Loaded on demand like the page's link opener. A failure is not reported: nothing in the
  // window could help when the desktop has no browser to open.
  void import('../../bridge/urlOpening').then(({ openUrl }) => openUrl(address)).catch(() => {});
}
