// Feedback tab: the sounds and the loading window that accompany a run, and what a replacement
// leaves on the clipboard.

import { ClipboardCheck, LoaderCircle, Volume2 } from 'lucide-preact';
import type { AppState } from '../../state/appState';
import './feedbackTab.css';

export function FeedbackTab({ state }: { state: AppState }) {
  const { soundEnabled, loadingEnabled, restoreClipboard } = state.settings.value;
  return (
    <div class="cards">
      <section class="card feedback-option">
        <Volume2 size={18} class="feedback-option__icon" aria-hidden="true" />
        <div class="feedback-option__text">
          <div class="feedback-option__title" id="feedback-sound-title">
            Sound Feedback
          </div>
          <div class="feedback-option__detail" id="feedback-sound-detail">
            Play sounds on start/complete
          </div>
        </div>
        <input
          type="checkbox"
          class="feedback-option__toggle"
          aria-labelledby="feedback-sound-title"
          aria-describedby="feedback-sound-detail"
          checked={soundEnabled}
          onChange={(event) => {
            const on = event.currentTarget.checked;
            console.info('[Settings] Sound:', on);
            state.setSoundEnabled(on);
          }}
        />
      </section>

      <section class="card feedback-option">
        <LoaderCircle size={18} class="feedback-option__icon" aria-hidden="true" />
        <div class="feedback-option__text">
          <div class="feedback-option__title" id="feedback-loading-title">
            Loading Indicator
          </div>
          <div class="feedback-option__detail" id="feedback-loading-detail">
            Show loading window
          </div>
          <div class="feedback-option__warning">⚠️ May not work in fullscreen</div>
        </div>
        <input
          type="checkbox"
          class="feedback-option__toggle"
          aria-labelledby="feedback-loading-title"
          aria-describedby="feedback-loading-detail"
          checked={loadingEnabled}
          onChange={(event) => {
            const on = event.currentTarget.checked;
            console.info('[Settings] Loading:', on);
            state.setLoadingEnabled(on);
          }}
        />
      </section>

      <section class="card feedback-option">
        <ClipboardCheck size={18} class="feedback-option__icon" aria-hidden="true" />
        <div class="feedback-option__text">
          <div class="feedback-option__title" id="feedback-restore-title">
            Restore clipboard after replace
          </div>
          <div class="feedback-option__detail" id="feedback-restore-detail">
            Give the clipboard back its earlier text once the replacement is pasted
          </div>
        </div>
        <input
          type="checkbox"
          class="feedback-option__toggle"
          aria-labelledby="feedback-restore-title"
          aria-describedby="feedback-restore-detail"
          checked={restoreClipboard}
          onChange={(event) => {
            const on = event.currentTarget.checked;
            console.info('[Settings] Restore clipboard:', on);
            state.setRestoreClipboard(on);
          }}
        />
      </section>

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
