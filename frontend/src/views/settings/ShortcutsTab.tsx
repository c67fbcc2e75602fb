// Shortcuts tab: how shortcuts work in this session, then one card per shortcut, each showing its
// accelerator or recording a new one.

import type { ReadonlySignal } from '@preact/signals';
import { Sparkles } from 'lucide-preact';
import type { SessionInfo } from '../../bridge/session';
import type { AppState } from '../../state/appState';
import { formatShortcut } from '../../state/formatShortcut';
import type { BindingKind } from '../../state/shortcutBinding';
import type { ShortcutRecorder } from '../../state/shortcutRecorder';
import type { BindingErrors } from '../viewProps';
import { SessionShortcuts, type CopyText } from './SessionShortcuts';
import './shortcutsTab.css';

export interface ShortcutsTabProps {
  state: AppState;
  recorder: ShortcutRecorder;
  bindingErrors: BindingErrors;
  /** How this session's shortcuts work; null until known. */
  session: ReadonlySignal<SessionInfo | null>;
  onCopy: CopyText;
}

/** "Not active: …": a shortcut the desktop refused does nothing when pressed. */
export function notActiveText(error: string): string {
  return `Not active: ${error}`;
}

function ShortcutEditor({ kind, accelerator, recorder, error }: { kind: BindingKind; accelerator: string; recorder: ShortcutRecorder; error: string | null }) {
  const recording = recorder.target.value === kind;
  const errorId = `shortcut-error-${kind}`;
  if (recording) {
    const captured = recorder.captured.value;
    return (
      <div class="shortcut-editor">
        <div class={`shortcut-box shortcut-box--recording shortcut-box--${kind}`} role="status" aria-live="polite">
          <span class="shortcut-box__keys">{captured.length > 0 ? formatShortcut(captured.join('+')) : 'Press keys...'}</span>
        </div>
        <button type="button" class="button" onClick={() => recorder.cancel()}>
          Cancel
        </button>
      </div>
    );
  }
  return (
    <div>
      <div class="shortcut-editor">
        <div class={`shortcut-box${error ? ' shortcut-box--failed' : ''}`}>
          <kbd class="shortcut-box__keys">{formatShortcut(accelerator)}</kbd>
          <span class="shortcut-box__text">{accelerator}</span>
        </div>
        <button
          type="button"
          class={`button record-button record-button--${kind}`}
          aria-describedby={error ? errorId : undefined}
          onClick={() => recorder.start(kind)}
        >
          Record
        </button>
      </div>
      {error && (
        <p class="shortcut-error" id={errorId}>
          {notActiveText(error)}
        </p>
      )}
    </div>
  );
}

export function ShortcutsTab({ state, recorder, bindingErrors, session, onCopy }: ShortcutsTabProps) {
  const s = state.settings.value;
  const errorOf = (kind: BindingKind) => bindingErrors[kind]?.value ?? null;
  return (
    <div class="cards">
      <SessionShortcuts info={session.value} settings={s} onCopy={onCopy} />
      <section class="card" aria-labelledby="shortcut-title-translate">
        <div class="shortcut-card__head">
          <h2 class="shortcut-card__title shortcut-card__title--translate" id="shortcut-title-translate">
            Translate &amp; Replace
          </h2>
          <span class="shortcut-card__hint">Select text → Replace with translation</span>
        </div>
        <ShortcutEditor kind="translate" accelerator={s.shortcut} recorder={recorder} error={errorOf('translate')} />
      </section>

      <section class="card" aria-labelledby="shortcut-title-popup">
        <div class="shortcut-card__head">
          <h2 class="shortcut-card__title shortcut-card__title--popup" id="shortcut-title-popup">
            Translate &amp; Popup
          </h2>
          <span class="shortcut-card__hint">Select text → Show in popup window</span>
        </div>
        <ShortcutEditor kind="popup" accelerator={s.popupShortcut} recorder={recorder} error={errorOf('popup')} />
      </section>

      <section class="card" aria-labelledby="shortcut-title-enhance">
        <div class="shortcut-card__head">
          <h2 class="shortcut-card__title shortcut-card__title--enhance" id="shortcut-title-enhance">
            <Sparkles size={14} aria-hidden="true" />
            Enhance Mode
          </h2>
          <input
            type="checkbox"
            class="shortcut-card__toggle"
            aria-labelledby="shortcut-title-enhance"
            checked={s.enhanceEnabled}
            onChange={(event) => {
              const on = event.currentTarget.checked;
              console.info('[Settings] Enhance:', on);
              state.setEnhanceEnabled(on);
            }}
          />
        </div>
        {s.enhanceEnabled ? (
          <ShortcutEditor kind="enhance" accelerator={s.enhanceShortcut} recorder={recorder} error={errorOf('enhance')} />
        ) : (
          <p class="shortcut-card__off">Enable to improve text clarity &amp; grammar</p>
        )}
      </section>
    </div>
  );
}
