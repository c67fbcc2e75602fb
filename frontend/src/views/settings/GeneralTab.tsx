// General tab: provider, model and key; languages; the shortcuts at a glance; start at login.

import type { ReadonlySignal, Signal } from '@preact/signals';
import { CircleCheck, CircleX, Keyboard, Languages, LoaderCircle } from 'lucide-preact';
import { SOURCE_LANGUAGES, TARGET_LANGUAGES, AUTO_DETECT } from '../../engine/languages';
import { PROVIDER_IDS, PROVIDERS, isProviderId } from '../../engine/providers';
import { modelChoices, modelLabel, type ServerModelList } from '../../engine/serverModels';
import { currentApiKey, type AppState } from '../../state/appState';
import { formatShortcut } from '../../state/formatShortcut';
import { sessionOnlyKeys } from '../../state/settingsSync';
import type { CustomModelList } from './customModels';
import { CustomServerFields } from './CustomServerFields';
import { KEY_PAGES } from './keyPages';
import type { KeyTestStatus } from './keyTest';
import './generalTab.css';

export interface GeneralTabProps {
  state: AppState;
  serverModels: ServerModelList;
  customModels: CustomModelList;
  keyTestStatus: ReadonlySignal<KeyTestStatus>;
  keyVisible: Signal<boolean>;
  openUrl: (address: string) => void;
}

/** Under the key field when no keyring took the key: it is not written to the settings file. */
export const KEY_SESSION_ONLY_TEXT = 'Kept until Verbastra quits: no keyring';

const KEY_STATUS_TEXT: Record<KeyTestStatus, string> = {
  idle: '',
  testing: 'Testing the key...',
  valid: 'The key works',
  invalid: 'The key was refused',
};

function KeyStatusIcon({ status }: { status: KeyTestStatus }) {
  if (status === 'testing') return <LoaderCircle size={16} class="key-field__icon key-field__icon--testing" aria-hidden="true" />;
  if (status === 'valid') return <CircleCheck size={16} class="key-field__icon key-field__icon--valid" aria-hidden="true" />;
  if (status === 'invalid') return <CircleX size={16} class="key-field__icon key-field__icon--invalid" aria-hidden="true" />;
  return null;
}

function ProviderCard({ state, serverModels, customModels, keyTestStatus, keyVisible, openUrl }: GeneralTabProps) {
  const settings = state.settings.value;
  const provider = PROVIDERS[settings.provider];
  const custom = provider.configuredEndpoint === true;
  const choices = modelChoices(settings.provider, serverModels.serverAvailable.value, serverModels.serverModels.value);
  // A model outside the choices (say, the catalogue model while the hosted list is offered) stays
  // stored until the user picks one; the selector meanwhile shows its first choice.
  const shownModel = choices.some((m) => m.id === settings.model) ? settings.model : choices[0]?.id;
  const status = keyTestStatus.value;
  const keyPage = KEY_PAGES[settings.provider];
  const sessionOnly = sessionOnlyKeys(state).value.includes(settings.provider) && !!currentApiKey(settings);
  const keyInput = {
    id: 'settings-api-key',
    class: 'key-field__input',
    value: currentApiKey(settings) ?? '',
    placeholder: provider.keyPlaceholder,
    autoComplete: 'off',
    spellcheck: false,
    'aria-describedby': sessionOnly ? 'settings-api-key-kept' : undefined,
    onInput: (event: Event) => state.setApiKey((event.currentTarget as HTMLInputElement).value),
  };

  return (
    <section class="card" aria-label="Provider and model">
      <div class="field-row">
        <div class="field">
          <label class="field__caption" for="settings-provider">
            Provider
          </label>
          <select
            id="settings-provider"
            class="select"
            value={settings.provider}
            onChange={(event) => {
              const id = event.currentTarget.value;
              if (!isProviderId(id)) return;
              console.info('[Settings] Provider:', id);
              state.setProvider(id);
            }}
          >
            {PROVIDER_IDS.map((id) => (
              <option key={id} value={id}>
                {PROVIDERS[id].name}
              </option>
            ))}
          </select>
        </div>
        {!custom && (
          <div class="field">
            <label class="field__caption" for="settings-model">
              Model
            </label>
            <select
              id="settings-model"
              class="select"
              value={shownModel}
              onChange={(event) => {
                const id = event.currentTarget.value;
                console.info('[Settings] Model:', id);
                state.setModel(id);
              }}
            >
              {choices.map((m) => (
                <option key={m.id} value={m.id}>
                  {modelLabel(m)}
                </option>
              ))}
            </select>
          </div>
        )}
      </div>
      {custom && <CustomServerFields state={state} models={customModels} />}

      {provider.builtinKey ? (
        <div class="builtin-notice">
          <CircleCheck size={16} aria-hidden="true" />
          <div>
            <div class="builtin-notice__title">Ready to use - No API key needed!</div>
            <div class="builtin-notice__text">Using built-in API key with shared rate limits</div>
          </div>
        </div>
      ) : (
        <div class="key">
          <label class="field__caption" for="settings-api-key">
            API Key
          </label>
          <div class="key__row">
            <div class={`key-field key-field--${status}`}>
              {keyVisible.value ? <input type="text" {...keyInput} /> : <input type="password" {...keyInput} />}
              <KeyStatusIcon status={status} />
              <span class="visually-hidden" role="status">
                {KEY_STATUS_TEXT[status]}
              </span>
            </div>
            <button
              type="button"
              class="button"
              aria-controls="settings-api-key"
              onClick={() => (keyVisible.value = !keyVisible.value)}
            >
              {keyVisible.value ? 'Hide' : 'Show'}
            </button>
          </div>
          {sessionOnly && (
            <p id="settings-api-key-kept" class="key__hint key__hint--session-only" role="status">
              {KEY_SESSION_ONLY_TEXT}
            </p>
          )}
          {custom ? (
            <p class="key__hint">Optional. Sent only over https or to a server on this machine.</p>
          ) : (
            <div class="key__footer">
              <span class="key__free">{settings.provider !== 'openai' ? '✓ Free tier' : ''}</span>
              <button type="button" class="link-button" disabled={!keyPage} onClick={() => keyPage && openUrl(keyPage)}>
                Get API Key →
              </button>
            </div>
          )}
        </div>
      )}
    </section>
  );
}

function LanguagesCard({ state }: { state: AppState }) {
  const { sourceLang, targetLang } = state.settings.value;
  const canSwap = sourceLang !== AUTO_DETECT;
  return (
    <section class="card" aria-labelledby="settings-languages-caption">
      <h2 class="card__caption" id="settings-languages-caption">
        <Languages size={14} aria-hidden="true" />
        Languages
      </h2>
      <div class="languages">
        <div class="field">
          <label class="field__caption" for="settings-source-lang">
            Source
          </label>
          <select
            id="settings-source-lang"
            class="select"
            value={sourceLang}
            onChange={(event) => {
              const code = event.currentTarget.value;
              console.info('[Settings] Source Lang:', code);
              state.setSourceLang(code);
            }}
          >
            {SOURCE_LANGUAGES.map((l) => (
              <option key={l.code} value={l.code}>
                {l.name}
              </option>
            ))}
          </select>
        </div>
        <button
          type="button"
          class="swap-button"
          title="Swap languages"
          aria-label="Swap languages"
          disabled={!canSwap}
          onClick={() => state.swapLanguages()}
        >
          <span aria-hidden="true">⇄</span>
        </button>
        <div class="field">
          <label class="field__caption" for="settings-target-lang">
            Target
          </label>
          <select
            id="settings-target-lang"
            class="select"
            value={targetLang}
            onChange={(event) => {
              const code = event.currentTarget.value;
              console.info('[Settings] Target Lang:', code);
              state.setTargetLang(code);
            }}
          >
            {TARGET_LANGUAGES.map((l) => (
              <option key={l.code} value={l.code}>
                {l.name}
              </option>
            ))}
          </select>
        </div>
      </div>
    </section>
  );
}

function ShortcutSummaryCard({ state }: { state: AppState }) {
  const s = state.settings.value;
  const rows = [
    { kind: 'translate', label: 'Translate & Replace', accelerator: s.shortcut },
    { kind: 'popup', label: 'Translate & Popup', accelerator: s.popupShortcut },
    ...(s.enhanceEnabled ? [{ kind: 'enhance', label: 'Enhance & Replace', accelerator: s.enhanceShortcut }] : []),
  ];
  return (
    <section class="card" aria-labelledby="settings-summary-caption">
      <h2 class="card__caption" id="settings-summary-caption">
        <Keyboard size={14} aria-hidden="true" />
        Shortcuts
      </h2>
      <dl class="summary">
        {rows.map((row) => (
          <div class="summary__row" key={row.kind}>
            <dt>{row.label}</dt>
            <dd>
              <kbd class={`chip chip--${row.kind}`}>{formatShortcut(row.accelerator)}</kbd>
            </dd>
          </div>
        ))}
      </dl>
      <p class="card__footnote">Customize in Shortcuts tab • See Tutorial for details</p>
    </section>
  );
}

function StartAtLoginCard({ state }: { state: AppState }) {
  return (
    <section class="card">
      <label class="checkbox-row">
        <input
          type="checkbox"
          checked={state.settings.value.autoStart}
          onChange={(event) => {
            const on = event.currentTarget.checked;
            console.info('[Settings] Auto Start:', on);
            state.setAutoStart(on);
          }}
        />
        Start at Login
      </label>
    </section>
  );
}

export function GeneralTab(props: GeneralTabProps) {
  return (
    <div class="cards">
      <ProviderCard {...props} />
      <LanguagesCard state={props.state} />
      <ShortcutSummaryCard state={props.state} />
      <StartAtLoginCard state={props.state} />
    </div>
  );
}
