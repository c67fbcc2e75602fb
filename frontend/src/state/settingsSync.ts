// Reading and writing the user's settings in the back end's settings file.
// The file is a key-value store; everything lives under one key. Keys are handed to the store in
// memory only: the back end's store protects them before they reach the disk.

import { batch, signal, type ReadonlySignal, type Signal } from '@preact/signals';
import { Store } from '../bridge/store';
import { addressForLog, hasCredentials, withoutCredentials } from '../engine/customEndpoint';
import { PROVIDER_IDS, isProviderId } from '../engine/providers';
import { DEFAULT_SETTINGS, type AppState, type Settings } from './appState';
import { shortcutProblem } from './shortcutRules';

export const SETTINGS_FILE = 'settings.json';
export const SETTINGS_KEY = 'settings';

/** What a settings file may hold: any member may be missing or of the wrong type. */
export type StoredSettings = Record<string, unknown>;

let storeHandle: Promise<Store> | null = null;

/** The page's one handle on the settings file, opened on first use. */
function settingsStore(): Promise<Store> {
  if (!storeHandle) {
    storeHandle = Store.load(SETTINGS_FILE);
    // A failed open is not kept: the next read or write tries again.
    storeHandle.catch(() => {
      storeHandle = null;
    });
  }
  return storeHandle;
}

type LoadOutcome = { ok: true; value: StoredSettings | undefined } | { ok: false };

async function readStored(): Promise<LoadOutcome> {
  try {
    const store = await settingsStore();
    const value = await store.get<unknown>(SETTINGS_KEY);
    if (value === undefined || value === null) return { ok: true, value: undefined };
    if (typeof value !== 'object' || Array.isArray(value)) {
      console.warn('[Settings] Ignoring stored settings that are not an object:', typeof value);
      return { ok: true, value: undefined };
    }
    return { ok: true, value: value as StoredSettings };
  } catch (error) {
    console.error('Failed to load settings:', error);
    return { ok: false };
  }
}

/** The stored settings object, or undefined when there is none or it cannot be read. */
export async function loadSettings(): Promise<StoredSettings | undefined> {
  const outcome = await readStored();
  return outcome.ok ? outcome.value : undefined;
}

/**
 * Writes the settings object and makes the store write its file to disk; answers the key slots
 * kept for this session only (no keyring took them). Failures reach the caller.
 */
export async function saveSettings(settings: Settings): Promise<string[]> {
  try {
    const store = await settingsStore();
    await store.set(SETTINGS_KEY, settings);
    return await store.save();
  } catch (error) {
    console.error('Failed to save settings:', error);
    throw error;
  }
}

/** A copy safe to log: key members become "***", and so do credentials in the server address. */
export function maskKeys(settings: object): Record<string, unknown> {
  const masked: Record<string, unknown> = { ...settings };
  if ('apiKeys' in masked) masked.apiKeys = '***';
  if ('apiKey' in masked) masked.apiKey = '***';
  if (typeof masked.customBaseURL === 'string') masked.customBaseURL = addressForLog(masked.customBaseURL);
  return masked;
}

/**
 * "pending" until a restore has run; "restored" once stored values (or their absence) are known;
 * "failed" when the file could not be read, so the state holds defaults that must not replace it.
 */
export type RestoreStatus = 'pending' | 'restored' | 'failed';

const restoreStatuses = new WeakMap<AppState, Signal<RestoreStatus>>();

function statusSignal(state: AppState): Signal<RestoreStatus> {
  let status = restoreStatuses.get(state);
  if (!status) {
    status = signal<RestoreStatus>('pending');
    restoreStatuses.set(state, status);
  }
  return status;
}

const sessionOnlySlots = new WeakMap<AppState, Signal<readonly string[]>>();

function sessionOnlySignal(state: AppState): Signal<readonly string[]> {
  let slots = sessionOnlySlots.get(state);
  if (!slots) {
    slots = signal<readonly string[]>([]);
    sessionOnlySlots.set(state, slots);
  }
  return slots;
}

/**
 * The providers whose key, at the last save, no keyring took: they are kept until the program
 * quits and not written to the settings file.
 */
export function sessionOnlyKeys(state: AppState): ReadonlySignal<readonly string[]> {
  return sessionOnlySignal(state);
}

/** Whether the settings of this page's state have been restored yet (shared by every SettingsSync on it). */
export function restoreStatus(state: AppState): ReadonlySignal<RestoreStatus> {
  return statusSignal(state);
}

function nonEmptyText(value: unknown): value is string {
  return typeof value === 'string' && value.length > 0;
}

type ShortcutField = 'shortcut' | 'popupShortcut' | 'enhanceShortcut';

/**
 * Whether a saved accelerator may be restored. One that would take a key from the user's typing
 * (a file written by hand, or by an older version) is left out, so the default stays, and the
 * console says so.
 */
function usableShortcut(field: ShortcutField, value: unknown): value is string {
  if (!nonEmptyText(value)) return false;
  const problem = shortcutProblem(value);
  if (problem === null) return true;
  console.warn(`[Settings] Refused saved shortcut ${value} (${problem}); using ${DEFAULT_SETTINGS[field]} instead`);
  return false;
}

export class SettingsSync {
  constructor(private readonly state: AppState) {}

  get status(): ReadonlySignal<RestoreStatus> {
    return statusSignal(this.state);
  }

  /** Fills the state from the settings file. Never throws: failures are logged and defaults stay. */
  async restore(): Promise<void> {
    const status = statusSignal(this.state);
    let outcome: RestoreStatus = 'restored';
    try {
      console.info('[Settings] Loading settings from storage...');
      const loaded = await readStored();
      const stored = loaded.ok ? loaded.value : undefined;
      if (!loaded.ok) outcome = 'failed';
      console.info('[Settings] Loaded:', stored === undefined ? null : maskKeys(stored));
      if (stored === undefined) {
        console.info('[Settings] No saved settings found');
        return;
      }
      // One notification for the whole restore: bindings renew once with the saved values.
      batch(() => this.apply(stored));
    } catch (error) {
      console.error('[Settings] Failed to load:', error);
    } finally {
      // A successful restore by any sync on this state is final; a later failed one does not undo it.
      if (status.value !== 'restored') status.value = outcome;
    }
  }

  private apply(stored: StoredSettings): void {
    const state = this.state;
    let providerKnown = true;
    if (nonEmptyText(stored.provider)) {
      if (isProviderId(stored.provider)) {
        state.setProvider(stored.provider);
      } else {
        // Keep the rest of the user's settings (keys above all) so the next save does not lose them.
        // The stored model belonged to that provider, so the default provider keeps its own model.
        providerKnown = false;
        console.warn('[Settings] Unknown provider, keeping the default provider and model:', stored.provider);
      }
    }
    if (providerKnown && nonEmptyText(stored.model)) state.setModel(stored.model);

    const apiKeys = stored.apiKeys;
    if (apiKeys !== undefined && apiKeys !== null && typeof apiKeys === 'object') {
      console.info('[Settings] Loading API keys per provider');
      const slots = apiKeys as Record<string, unknown>;
      for (const id of PROVIDER_IDS) {
        const key = slots[id];
        if (nonEmptyText(key)) state.setApiKeyFor(id, key);
        // Read again after the settings window removed the key: it goes here too.
        else if (state.settings.value.apiKeys[id]) state.setApiKeyFor(id, null);
      }
    } else if (nonEmptyText(stored.apiKey)) {
      console.info('[Settings] Setting legacy API key');
      state.setApiKey(stored.apiKey);
    }

    if (usableShortcut('shortcut', stored.shortcut)) state.setShortcut(stored.shortcut);
    if (usableShortcut('popupShortcut', stored.popupShortcut)) state.setPopupShortcut(stored.popupShortcut);
    if (nonEmptyText(stored.sourceLang)) state.setSourceLang(stored.sourceLang);
    if (nonEmptyText(stored.targetLang)) state.setTargetLang(stored.targetLang);
    if (typeof stored.autoStart === 'boolean') state.setAutoStart(stored.autoStart);
    if (typeof stored.enhanceEnabled === 'boolean') state.setEnhanceEnabled(stored.enhanceEnabled);
    if (usableShortcut('enhanceShortcut', stored.enhanceShortcut)) state.setEnhanceShortcut(stored.enhanceShortcut);
    if (typeof stored.soundEnabled === 'boolean') state.setSoundEnabled(stored.soundEnabled);
    if (typeof stored.loadingEnabled === 'boolean') state.setLoadingEnabled(stored.loadingEnabled);
    // Files from before the user's own server could be configured have neither member.
    if (typeof stored.customBaseURL === 'string') {
      // An older version wrote the address as typed, credentials and all: they leave with the next save.
      if (hasCredentials(stored.customBaseURL)) {
        console.warn('[Settings] Removed the user name or token from the custom server address; put the token in the API key field');
      }
      state.setCustomBaseURL(withoutCredentials(stored.customBaseURL));
    }
    if (typeof stored.customModel === 'string') state.setCustomModel(stored.customModel);
    if (typeof stored.restoreClipboard === 'boolean') state.setRestoreClipboard(stored.restoreClipboard);
    // Files from before the switch have no member: it stays on.
    if (typeof stored.notifyOnFailure === 'boolean') state.setNotifyOnFailure(stored.notifyOnFailure);
  }

  /** Writes every settings member (never the legacy `apiKey`). Failures reach the caller. */
  async save(): Promise<void> {
    const s = this.state.settings.value;
    const settings: Settings = {
      apiKeys: { ...s.apiKeys },
      provider: s.provider,
      model: s.model,
      shortcut: s.shortcut,
      popupShortcut: s.popupShortcut,
      sourceLang: s.sourceLang,
      targetLang: s.targetLang,
      autoStart: s.autoStart,
      enhanceEnabled: s.enhanceEnabled,
      enhanceShortcut: s.enhanceShortcut,
      soundEnabled: s.soundEnabled,
      loadingEnabled: s.loadingEnabled,
      customBaseURL: withoutCredentials(s.customBaseURL),
      customModel: s.customModel,
      restoreClipboard: s.restoreClipboard,
      notifyOnFailure: s.notifyOnFailure,
    };
    console.info('[Settings] Saving settings:', maskKeys(settings));
    const sessionOnly = await saveSettings(settings);
    const shown = sessionOnlySignal(this.state);
    if (sessionOnly.join('\n') !== shown.value.join('\n')) shown.value = sessionOnly;
    console.info('[Settings] Saved successfully');
  }
}
