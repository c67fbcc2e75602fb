// Feedback tab: the sounds and the loading window that accompany a run, what a replacement
// leaves on the clipboard, and the notification that says why a run failed.

import { BellRing, ClipboardCheck, LoaderCircle, Volume2, type LucideProps } from 'lucide-preact';
import type { ComponentType } from 'preact';
import type { AppState } from '../../state/appState';
import './feedbackTab.css';

interface OptionProps {
  /** Names the option's title and detail for assistive technology. */
  id: string;
  icon: ComponentType<LucideProps>;
  title: string;
  detail: string;
  warning?: string;
  checked: boolean;
  /** The "[Settings] …:" line logged with the new value. */
  logLabel: string;
  onChange: (on: boolean) => void;
}

/** One card: icon, title and detail, and the checkbox they name. */
function FeedbackOption({ id, icon: Icon, title, detail, warning, checked, logLabel, onChange }: OptionProps) {
  return (
    <section class="card feedback-option">
      <Icon size={18} class="feedback-option__icon" aria-hidden="true" />
      <div class="feedback-option__text">
        <div class="feedback-option__title" id={`feedback-${id}-title`}>
          {title}
        </div>
        <div class="feedback-option__detail" id={`feedback-${id}-detail`}>
          {detail}
        </div>
        {warning && <div class="feedback-option__warning">{warning}</div>}
      </div>
      <input
        type="checkbox"
        class="feedback-option__toggle"
        aria-labelledby={`feedback-${id}-title`}
        aria-describedby={`feedback-${id}-detail`}
        checked={checked}
        onChange={(event) => {
          const on = event.currentTarget.checked;
          console.info(logLabel, on);
          onChange(on);
        }}
      />
    </section>
  );
}

export function FeedbackTab({ state }: { state: AppState }) {
  const { soundEnabled, loadingEnabled, restoreClipboard, notifyOnFailure } = state.settings.value;
  return (
    <div class="cards">
      <FeedbackOption
        id="sound"
        icon={Volume2}
        title="Sound Feedback"
        detail="Play sounds on start/complete"
        checked={soundEnabled}
        logLabel="[Settings] Sound:"
        onChange={(on) => state.setSoundEnabled(on)}
      />
      <FeedbackOption
        id="loading"
        icon={LoaderCircle}
        title="Loading Indicator"
        detail="Show loading window"
        warning="⚠️ May not work in fullscreen"
        checked={loadingEnabled}
        logLabel="[Settings] Loading:"
        onChange={(on) => state.setLoadingEnabled(on)}
      />
      <FeedbackOption
        id="restore"
        icon={ClipboardCheck}
        title="Restore clipboard after replace"
        detail="Give the clipboard back its earlier text once the replacement is pasted"
        checked={restoreClipboard}
        logLabel="[Settings] Restore clipboard:"
        onChange={(on) => state.setRestoreClipboard(on)}
      />
      <FeedbackOption
        id="notify"
        icon={BellRing}
        title="Notify when a run fails"
        detail="Show a desktop notification with the reason"
        checked={notifyOnFailure}
        logLabel="[Settings] Notify on failure:"
        onChange={(on) => state.setNotifyOnFailure(on)}
      />

      <section class="card feedback-note" aria-labelledby="feedback-note-title">
        <div class="feedback-note__title" id="feedback-note-title">
          Recommendation:
        </div>
        <ul>
          <li>
            <strong>Sound ON</strong> - Works everywhere
          </li>
          <li>
            <strong>Loading ON</strong> - Visual feedback
          </li>
        </ul>
      </section>
    </div>
  );
}
