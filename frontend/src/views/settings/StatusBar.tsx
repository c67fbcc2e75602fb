// The bottom line: the shortcuts in their colours, the provider, the sound switch, the version.

import type { ReadonlySignal } from '@preact/signals';
import type { SessionInfo, ShortcutMethod } from '../../bridge/session';
import { PROVIDERS, type ProviderId } from '../../engine/providers';
import type { AppState } from '../../state/appState';
import { formatShortcut } from '../../state/formatShortcut';
import { SHORTCUT_METHOD_TEXT } from '../../state/sessionInfo';
import type { BindingKind } from '../../state/shortcutBinding';
import type { BindingErrors } from '../viewProps';
import { notActiveText } from './ShortcutsTab';
import './statusBar.css';

export const APP_VERSION_LABEL = 'v1.0.0';

/** The first word of the provider's name: "✨" for the built-in one, "OpenAI", "Google", … */
export function providerWord(provider: ProviderId): string {
  return PROVIDERS[provider].name.split(' ')[0];
}

/** The provider's name without the symbol a reader would read out ("✨ Free (Built-in)" → "Free (Built-in)"). */
function providerNameForReading(provider: ProviderId): string {
  return PROVIDERS[provider].name.replace(/^[^\p{L}\p{N}]+/u, '');
}

// Every piece is a list item of a labelled list: WebKitGTK exposes list items, with their text,
// to screen readers over AT-SPI, where plain spans in a footer reach them as nothing at all.

function Binding({ kind, accelerator, label, error }: { kind: BindingKind; accelerator: string; label: string; error: string | null }) {
  return (
    <li class={`statusbar__binding statusbar__binding--${kind}${error ? ' statusbar__binding--failed' : ''}`} title={error ? notActiveText(error) : undefined}>
      {error && (
        <span class="statusbar__failed-mark" aria-label={notActiveText(error)} role="img">
          ⚠
        </span>
      )}
      {formatShortcut(accelerator)} {label}
    </li>
  );
}

/** The status bar's short word for the way this session's shortcuts work. */
export const SHORTCUT_METHOD_LABEL: Readonly<Record<ShortcutMethod, string>> = Object.freeze({
  grab: 'X11 keys',
  portal: 'Portal',
  command: 'Desktop-bound',
});

function ShortcutMethodMark({ info }: { info: SessionInfo | null }) {
  if (!info) return null;
  const text = `Shortcuts work through ${SHORTCUT_METHOD_TEXT[info.shortcuts]}`;
  return (
    <li class="statusbar__method" title={text} aria-label={text}>
      {SHORTCUT_METHOD_LABEL[info.shortcuts]}
    </li>
  );
}

export function StatusBar({ state, bindingErrors, session }: { state: AppState; bindingErrors: BindingErrors; session?: ReadonlySignal<SessionInfo | null> }) {
  const s = state.settings.value;
  const errorOf = (kind: BindingKind) => bindingErrors[kind]?.value ?? null;
  const sound = s.soundEnabled ? 'Sound on' : 'Sound off';
  return (
    <footer class="statusbar">
      <ul class="statusbar__side" aria-label="Shortcuts">
        <Binding kind="translate" accelerator={s.shortcut} label="Translate" error={errorOf('translate')} />
        <Binding kind="popup" accelerator={s.popupShortcut} label="Popup" error={errorOf('popup')} />
        {s.enhanceEnabled && <Binding kind="enhance" accelerator={s.enhanceShortcut} label="Enhance" error={errorOf('enhance')} />}
        <ShortcutMethodMark info={session?.value ?? null} />
      </ul>
      <ul class="statusbar__side" aria-label="Program">
        <li class="statusbar__provider" aria-label={`Provider: ${providerNameForReading(s.provider)}`}>
          {providerWord(s.provider)}
        </li>
        <li class="statusbar__sound" aria-label={sound} title={sound}>
          {s.soundEnabled ? '🔊' : '🔇'}
        </li>
        <li class="statusbar__version" aria-label={`Version ${APP_VERSION_LABEL.slice(1)}`}>
          {APP_VERSION_LABEL}
        </li>
      </ul>
    </footer>
  );
}
