// What a Wayland session allows, above the shortcut cards, and how its shortcuts work: through the
// desktop's portal, or, where no program may take key combinations, the trigger commands to bind
// in the desktop.

import type { SessionInfo } from '../../bridge/session';
import type { Settings } from '../../state/appState';
import { describeSession } from '../../state/sessionAbilities';
import type { BindingKind } from '../../state/shortcutBinding';
import {
  DESKTOP_NAMES,
  TRIGGER_ACTIONS,
  desktopsInOrder,
  hyprlandLine,
  knownDesktop,
  swayLine,
  triggerCommand,
  type DesktopId,
  type TriggerAction,
} from '../../state/triggerCommands';
import './sessionShortcuts.css';

export const COMMAND_MODE_TEXT =
  "This Wayland session lets no program take key combinations. Bind these commands in your desktop's shortcut settings:";
export const PORTAL_MODE_TEXT =
  "Shortcuts are bound through your desktop's shortcut portal. The desktop may ask you to confirm them, and lets you change them in its own settings.";

/** Copies a text and tells the user so. */
export type CopyText = (text: string) => void;

function acceleratorOf(settings: Settings, kind: BindingKind): string {
  if (kind === 'popup') return settings.popupShortcut;
  if (kind === 'enhance') return settings.enhanceShortcut;
  return settings.shortcut;
}

function CopyLine({ text, onCopy }: { text: string; onCopy: CopyText }) {
  return (
    <li class="trigger-line">
      <code class="trigger-line__text">{text}</code>
      <button type="button" class="button trigger-line__copy" aria-label={`Copy ${text}`} onClick={() => onCopy(text)}>
        Copy
      </button>
    </li>
  );
}

function DesktopHowTo({ desktop, actions, settings, detected, onCopy }: { desktop: DesktopId; actions: readonly TriggerAction[]; settings: Settings; detected: boolean; onCopy: CopyText }) {
  const title = `${DESKTOP_NAMES[desktop]}${detected ? ' (this desktop)' : ''}`;
  const headingId = `trigger-desktop-${desktop}`;
  return (
    <section class="trigger-desktop" aria-labelledby={headingId} data-desktop={desktop}>
      <h3 class="trigger-desktop__title" id={headingId}>
        {title}
      </h3>
      {desktop === 'sway' && (
        <>
          <p class="trigger-desktop__how">Add to ~/.config/sway/config, then reload sway:</p>
          <ul class="trigger-lines">
            {actions.map((action) => (
              <CopyLine key={action.kind} text={swayLine(acceleratorOf(settings, action.kind), action)} onCopy={onCopy} />
            ))}
          </ul>
        </>
      )}
      {desktop === 'hyprland' && (
        <>
          <p class="trigger-desktop__how">Add to ~/.config/hypr/hyprland.conf:</p>
          <ul class="trigger-lines">
            {actions.map((action) => (
              <CopyLine key={action.kind} text={hyprlandLine(acceleratorOf(settings, action.kind), action)} onCopy={onCopy} />
            ))}
          </ul>
        </>
      )}
      {desktop === 'gnome' && (
        <p class="trigger-desktop__how">
          Settings → Keyboard → View and Customize Shortcuts → Custom Shortcuts: add one shortcut per command above, with the keys of its card below.
        </p>
      )}
      {desktop === 'kde' && (
        <p class="trigger-desktop__how">
          System Settings → Shortcuts → Add New → Command or Script: add one per command above, with the keys of its card below.
        </p>
      )}
    </section>
  );
}

/** One line per ability of the session, with what the user must do once where one is missing. */
function SessionAbilities({ info }: { info: SessionInfo }) {
  const lines = describeSession(info);
  if (lines.length === 0) return null;
  const desktop = knownDesktop(info.desktop);
  return (
    <section class="card session-abilities" aria-labelledby="session-abilities-title">
      <h2 class="session-abilities__title" id="session-abilities-title">
        {`This session: ${desktop ? DESKTOP_NAMES[desktop] : 'Wayland'}`}
      </h2>
      <ul class="ability-lines">
        {lines.map((line) => (
          <li key={line.id} class="ability-line" data-ability={line.id} data-missing={line.action ? 'true' : 'false'}>
            <span class="ability-line__label">{line.label}</span>
            <span class="ability-line__text">{line.text}</span>
            {line.action && <span class="ability-line__action">{line.action}</span>}
          </li>
        ))}
      </ul>
    </section>
  );
}

export function SessionShortcuts({ info, settings, onCopy }: { info: SessionInfo | null; settings: Settings; onCopy: CopyText }) {
  if (!info) return null;
  return (
    <>
      <SessionAbilities info={info} />
      <ShortcutHowTo info={info} settings={settings} onCopy={onCopy} />
    </>
  );
}

function ShortcutHowTo({ info, settings, onCopy }: { info: SessionInfo; settings: Settings; onCopy: CopyText }) {
  if (info.shortcuts === 'grab') return null;
  if (info.shortcuts === 'portal') {
    return (
      <section class="card session-shortcuts" aria-label="Shortcuts in this session">
        <p class="session-shortcuts__text">{PORTAL_MODE_TEXT}</p>
      </section>
    );
  }
  const actions = TRIGGER_ACTIONS.filter((action) => action.kind !== 'enhance' || settings.enhanceEnabled);
  const detected = knownDesktop(info.desktop);
  return (
    <section class="card session-shortcuts" aria-labelledby="session-shortcuts-title">
      <h2 class="session-shortcuts__title" id="session-shortcuts-title">
        Shortcuts in this session
      </h2>
      <p class="session-shortcuts__text">{COMMAND_MODE_TEXT}</p>
      <ul class="trigger-lines" aria-label="Commands">
        {actions.map((action) => (
          <li key={action.kind} class="trigger-line">
            <span class="trigger-line__label">{action.label}</span>
            <code class="trigger-line__text">{triggerCommand(action)}</code>
            <button type="button" class="button trigger-line__copy" aria-label={`Copy ${triggerCommand(action)}`} onClick={() => onCopy(triggerCommand(action))}>
              Copy
            </button>
          </li>
        ))}
      </ul>
      {desktopsInOrder(info.desktop).map((desktop) => (
        <DesktopHowTo key={desktop} desktop={desktop} actions={actions} settings={settings} detected={desktop === detected} onCopy={onCopy} />
      ))}
    </section>
  );
}
