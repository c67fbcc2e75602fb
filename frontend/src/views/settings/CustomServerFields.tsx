// The user's own OpenAI-compatible server: its base address and model, with the models the
// server itself lists.

import { useState } from 'preact/hooks';
import { CREDENTIALS_IN_ADDRESS, CUSTOM_BASE_URL_PLACEHOLDER, addressForLog, hasCredentials } from '../../engine/customEndpoint';
import type { AppState } from '../../state/appState';
import type { CustomModelList } from './customModels';

/** What the model field suggests when the server offers no list. */
const MODEL_PLACEHOLDER = 'llama3.2';

function listStatusText(list: CustomModelList, hasAddress: boolean): string {
  switch (list.status.value) {
    case 'loading':
      return 'Asking the server for its models...';
    case 'loaded':
      return list.models.value.length > 0
        ? `${list.models.value.length} models on the server`
        : 'The server lists no models; type the model name';
    case 'unavailable':
      return `No model list: ${list.problem.value ?? 'the server did not answer'}`;
    default:
      return hasAddress ? '' : 'Ollama, LM Studio, llama.cpp, vLLM or any OpenAI-compatible server';
  }
}

export function CustomServerFields({ state, models }: { state: AppState; models: CustomModelList }) {
  const { customBaseURL, customModel } = state.settings.value;
  const offered = models.models.value;
  // An address typed with credentials stays in the field only: the settings (and so the file, the
  // requests and the log) keep the last address without them.
  const [refused, setRefused] = useState<string | null>(null);
  return (
    <div class="custom-server">
      <div class="field">
        <label class="field__caption" for="settings-custom-base">
          Base address
        </label>
        <input
          id="settings-custom-base"
          class="input"
          type="url"
          value={refused ?? customBaseURL}
          placeholder={CUSTOM_BASE_URL_PLACEHOLDER}
          autoComplete="off"
          spellcheck={false}
          aria-invalid={refused !== null}
          aria-describedby={refused !== null ? 'settings-custom-base-problem' : undefined}
          onInput={(event) => {
            const text = event.currentTarget.value;
            if (hasCredentials(text)) {
              setRefused(text);
              return;
            }
            setRefused(null);
            state.setCustomBaseURL(text);
          }}
          onChange={(event) => console.info('[Settings] Custom base address:', addressForLog(event.currentTarget.value))}
        />
        {refused !== null && (
          <p id="settings-custom-base-problem" class="custom-server__problem" role="alert">
            {CREDENTIALS_IN_ADDRESS}
          </p>
        )}
      </div>
      <div class="field-row">
        <div class="field">
          <label class="field__caption" for="settings-custom-model">
            Model
          </label>
          <input
            id="settings-custom-model"
            class="input"
            type="text"
            value={customModel}
            placeholder={MODEL_PLACEHOLDER}
            autoComplete="off"
            spellcheck={false}
            onInput={(event) => state.setCustomModel(event.currentTarget.value)}
            onChange={(event) => console.info('[Settings] Model:', event.currentTarget.value)}
          />
        </div>
        {offered.length > 0 && (
          <div class="field">
            <label class="field__caption" for="settings-custom-server-models">
              Models on the server
            </label>
            <select
              id="settings-custom-server-models"
              class="select"
              value={offered.includes(customModel) ? customModel : ''}
              onChange={(event) => {
                const id = event.currentTarget.value;
                if (!id) return;
                console.info('[Settings] Model:', id);
                state.setCustomModel(id);
              }}
            >
              <option value="">Choose a model...</option>
              {offered.map((id) => (
                <option key={id} value={id}>
                  {id}
                </option>
              ))}
            </select>
          </div>
        )}
      </div>
      <p class="custom-server__status" role="status">
        {listStatusText(models, customBaseURL.trim() !== '')}
      </p>
    </div>
  );
}
