import { signal } from '@preact/signals';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type Transport } from '../../../frontend/src/bridge/transport';
import { setEndpointsForTesting } from '../../../frontend/src/engine/config';
import type { ProviderId } from '../../../frontend/src/engine/providers';
import type { TranslationRequest } from '../../../frontend/src/engine/translate';
import { MODEL_LIST_DELAY_MS, type FetchModels } from '../../../frontend/src/views/settings/customModels';
import { KEY_TEST_DELAY_MS } from '../../../frontend/src/views/settings/keyTest';
import { KEY_SESSION_ONLY_TEXT } from '../../../frontend/src/views/settings/GeneralTab';
import { SettingsSync } from '../../../frontend/src/state/settingsSync';
import { ServerModelList } from '../../../frontend/src/engine/serverModels';
import { AppState } from '../../../frontend/src/state/appState';
import { SessionInfoState } from '../../../frontend/src/state/sessionInfo';
import { SettingsView } from '../../../frontend/src/views/settings/SettingsView';
import type { BindingErrors } from '../../../frontend/src/views/viewProps';
import type { Workflows } from '../../../frontend/src/workflows/workflows';
import { AppRoot } from '../../../frontend/src/views/AppRoot';
import { FakeBackEnd, FakeShortcuts, captureConsole, withFakeStore } from '../state/fakes';
import { FakeEngine, installDesktop } from '../workflows/fakeDesktop';

let previousTransport: Transport;
let clipboardWrite: ReturnType<typeof vi.fn>;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 11, 15, 14, 3, 7));
  // No hosted service in these tests: the model list stays the catalogue's unless a test fills it.
  setEndpointsForTesting({ apiUrl: '' });
  clipboardWrite = vi.fn(async () => {});
  Object.defineProperty(navigator, 'clipboard', { value: { writeText: clipboardWrite }, configurable: true });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  setEndpointsForTesting();
  setTransport(previousTransport);
});

interface Options {
  provider?: ProviderId;
  serverModels?: ServerModelList;
  bindingErrors?: BindingErrors;
  translate?: (request: TranslationRequest) => Promise<{ translatedText: string }>;
  fetchCustomModels?: FetchModels;
}

function openSettings({ provider, serverModels, bindingErrors, translate, fetchCustomModels }: Options = {}) {
  const backEnd = new FakeBackEnd()
    .on('hide_settings_window', () => null)
    .on('plugin:shell|open', () => null)
    .on('plugin:clipboard-manager|write_text', () => null);
  previousTransport = setTransport(backEnd);
  const log = captureConsole();
  const state = new AppState();
  if (provider) state.setProvider(provider);
  const view = render(
    <SettingsView
      state={state}
      workflows={{} as Workflows}
      autoSave={null}
      bindingErrors={bindingErrors}
      serverModels={serverModels}
      translate={translate ?? (async () => ({ translatedText: 'Hai' }))}
      fetchCustomModels={fetchCustomModels}
      session={SessionInfoState.known({ session: 'X11', shortcuts: 'grab', desktop: '', keystrokes: 'xtest', clipboard: 'x11', permission: '', permissionProblem: '', windowNames: true, overlay: true })}
    />,
  );
  return { backEnd, log, state, view };
}

const menuTitle = (title: string) => screen.getByRole('menuitem', { name: title });
const openMenu = () => screen.queryByRole('menu');

function chooseItem(title: string, item: RegExp) {
  fireEvent.click(menuTitle(title));
  const menu = screen.getByRole('menu');
  const entry = [...menu.querySelectorAll('[role^="menuitem"]')].find((element) => item.test(element.textContent ?? ''));
  if (!entry) throw new Error(`no item ${item} in ${title}`);
  fireEvent.click(entry);
}

const consoleLines = () => [...document.querySelectorAll('.console__line')].map((l) => l.textContent);
const toastTexts = () => [...document.querySelectorAll('.toast')].map((t) => t.textContent);

describe('menus', () => {
  it.each([
    ['File', /^Hide Window/],
    ['File', /^Quit/],
  ])('%s › %s hides the window', (title, item) => {
    const { backEnd } = openSettings();
    chooseItem(title, item);
    expect(backEnd.commands()).toEqual(['hide_settings_window']);
    expect(openMenu()).toBeNull();
  });

  it('names each item with its keys as Linux writes them, for the eye and for screen readers', () => {
    openSettings();
    const named = (title: string) => {
      fireEvent.click(menuTitle(title));
      const items = within(openMenu()!).getAllByRole('menuitem').map((item) => [item.getAttribute('aria-label'), item.textContent]);
      fireEvent.click(menuTitle(title));
      return items;
    };
    expect(named('File')).toEqual([
      ['Hide Window Ctrl+H', 'Hide WindowCtrl+H'],
      ['Quit Ctrl+Q', 'QuitCtrl+Q'],
    ]);
    expect(named('Edit')).toEqual([
      [null, 'Clear Logs'],
      ['Copy Logs Ctrl+C', 'Copy LogsCtrl+C'],
    ]);
  });

  it('Edit › Copy Logs copies every line through the page clipboard; Clear Logs empties the console', async () => {
    openSettings();
    console.info('[Translate] Copy OK');
    console.error('[Translate] ERROR:', 'Invalid API key');
    await vi.advanceTimersByTimeAsync(0);
    chooseItem('Edit', /^Copy Logs/);
    expect(clipboardWrite).toHaveBeenCalledWith('14:03:07 [LOG] [Translate] Copy OK\n14:03:07 [ERR] [Translate] ERROR: Invalid API key');
    expect(toastTexts()).toEqual(['✓Logs copied!']);

    chooseItem('Edit', /^Clear Logs/);
    expect(screen.getByText('Waiting for events...')).toBeTruthy();
    // Copying an empty console still copies (an empty text) and confirms it.
    fireEvent.click(screen.getByRole('button', { name: 'Copy' }));
    expect(clipboardWrite).toHaveBeenLastCalledWith('');
    expect(toastTexts()).toContain('✓Copied!');
  });

  it('View › Console hides the console and shows it again with the lines collected meanwhile', async () => {
    openSettings();
    console.info('[Translate] before');
    chooseItem('View', /✓ Console/);
    expect(screen.queryByRole('region', { name: 'Console' })).toBeNull();
    expect(document.querySelector('.settings__body--with-console')).toBeNull();
    console.info('[Translate] while hidden');

    fireEvent.click(menuTitle('View'));
    const item = screen.getByRole('menuitemcheckbox');
    expect(item.textContent).toBe('  Console');
    expect(item.getAttribute('aria-checked')).toBe('false');
    fireEvent.click(item);
    await vi.advanceTimersByTimeAsync(0);
    expect(consoleLines()).toEqual(['14:03:07 [LOG] [Translate] before', '14:03:07 [LOG] [Translate] while hidden']);
  });

  it('Help › About shows a plain toast for 4 s; a success toast lasts 2 s', async () => {
    openSettings();
    chooseItem('Help', /About Verbastra/);
    expect(toastTexts()).toEqual(['✨Verbastra v1.0.0Lexoria with AI']);
    fireEvent.click(screen.getByRole('button', { name: 'Copy' }));
    await vi.advanceTimersByTimeAsync(1999);
    expect(toastTexts()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(toastTexts()).toEqual(['✨Verbastra v1.0.0Lexoria with AI']);
    await vi.advanceTimersByTimeAsync(2000);
    expect(toastTexts()).toEqual([]);
  });

  it('one list at a time; its title closes it; a click elsewhere or Escape closes it', () => {
    openSettings();
    fireEvent.click(menuTitle('File'));
    expect(openMenu()?.getAttribute('aria-label')).toBe('File');
    expect(menuTitle('File').getAttribute('aria-expanded')).toBe('true');

    fireEvent.click(menuTitle('Edit'));
    expect(screen.getAllByRole('menu').map((m) => m.getAttribute('aria-label'))).toEqual(['Edit']);
    fireEvent.click(menuTitle('Edit'));
    expect(openMenu()).toBeNull();

    fireEvent.click(menuTitle('Help'));
    fireEvent.mouseDown(screen.getByRole('tab', { name: 'Tutorial' }));
    expect(openMenu()).toBeNull();

    fireEvent.click(menuTitle('View'));
    fireEvent.keyDown(screen.getByRole('menu'), { key: 'Escape' });
    expect(openMenu()).toBeNull();
    expect(document.activeElement).toBe(menuTitle('View'));

    // Opened with the mouse, the focus stays outside the list; Escape still closes it.
    fireEvent.click(menuTitle('File'), { detail: 1 });
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(openMenu()).toBeNull();
  });

  it('opened from the keyboard, the first item takes the focus and the arrows move through the items', async () => {
    openSettings();
    fireEvent.keyDown(menuTitle('Edit'), { key: 'ArrowDown' });
    await vi.advanceTimersByTimeAsync(0);
    expect(document.activeElement?.textContent).toBe('Clear Logs');
    fireEvent.keyDown(screen.getByRole('menu'), { key: 'ArrowDown' });
    expect(document.activeElement?.textContent).toBe('Copy LogsCtrl+C');
    fireEvent.keyDown(screen.getByRole('menu'), { key: 'ArrowRight' });
    await vi.advanceTimersByTimeAsync(0);
    expect(openMenu()?.getAttribute('aria-label')).toBe('View');
  });
});

describe('tabs', () => {
  it('switch the panel, mark the selected tab and show each tab\'s texts', () => {
    openSettings();
    const expectations: [string, string[]][] = [
      ['Shortcuts', ['Select text → Replace with translation', 'Select text → Show in popup window', 'Enable to improve text clarity & grammar']],
      ['Feedback', ['Sound Feedback', 'Play sounds on start/complete', '⚠️ May not work in fullscreen', 'Recommendation:']],
      ['Tutorial', ['Set your API key in General tab', 'Press shortcut to translate!', 'Select text → Press shortcut → Shows popup with translation (no replace)', 'Terminal support:', 'result (replace) or show popup']],
      ['General', ['Ready to use - No API key needed!', 'Customize in Shortcuts tab • See Tutorial for details']],
    ];
    for (const [tab, texts] of expectations) {
      fireEvent.click(screen.getByRole('tab', { name: tab }));
      expect(screen.getByRole('tab', { selected: true }).textContent).toBe(tab);
      const panel = screen.getByRole('tabpanel');
      expect(panel.getAttribute('aria-labelledby')).toBe(screen.getByRole('tab', { name: tab }).id);
      for (const text of texts) expect(within(panel).getByText(text, { exact: false })).toBeTruthy();
    }
  });

  it('the arrow keys move along the tabs', () => {
    openSettings();
    fireEvent.keyDown(screen.getByRole('tab', { name: 'General' }), { key: 'ArrowLeft' });
    expect(screen.getByRole('tab', { selected: true }).textContent).toBe('Tutorial');
    expect(document.activeElement).toBe(screen.getByRole('tab', { name: 'Tutorial' }));
  });
});

describe('general tab', () => {
  it.each([
    ['openai', 'sk-...', false, 'https://platform.openai.com/api-keys'],
    ['openrouter', 'sk-or-...', true, 'https://openrouter.ai/keys'],
    ['groq', 'gsk_...', true, 'https://console.groq.com/keys'],
    ['gemini', 'AIza...', true, 'https://aistudio.google.com/app/apikey'],
  ] as const)('%s: placeholder %s, free tier shown %s, key page %s', async (provider, placeholder, free, page) => {
    const { backEnd, log, state } = openSettings();
    fireEvent.change(screen.getByRole('combobox', { name: 'Provider' }), { target: { value: provider } });
    expect(log.lines.find((l) => l.text === '[Settings] Provider:')?.args).toEqual([provider]);
    expect(state.settings.value.provider).toBe(provider);

    expect(screen.getByLabelText('API Key').getAttribute('placeholder')).toBe(placeholder);
    expect(screen.queryByText('Ready to use - No API key needed!')).toBeNull();
    expect(!!screen.queryByText('✓ Free tier')).toBe(free);
    fireEvent.click(screen.getByRole('button', { name: 'Get API Key →' }));
    await vi.waitFor(() => expect(backEnd.calls.length).toBeGreaterThan(0));
    expect(backEnd.calls).toEqual([{ cmd: 'plugin:shell|open', args: { path: page } }]);
  });

  it("the user's own server: address, free-text model with the server's list, optional key tried with both", async () => {
    const fetchCustomModels = vi.fn<FetchModels>(async () => ['llama3.2:3b', 'qwen2.5']);
    const requests: TranslationRequest[] = [];
    const translate = async (request: TranslationRequest) => {
      requests.push(request);
      return { translatedText: 'Hai' };
    };
    const { state } = openSettings({ provider: 'groq', translate, fetchCustomModels });
    fireEvent.change(screen.getByRole('combobox', { name: 'Provider' }), { target: { value: 'custom' } });
    expect(screen.getByRole('option', { name: 'Custom (OpenAI-compatible)' })).toBeTruthy();

    const address = screen.getByLabelText('Base address') as HTMLInputElement;
    expect(address.placeholder).toBe('http://localhost:11434/v1');
    expect(screen.queryByRole('combobox', { name: 'Model' })).toBeNull();
    expect(screen.getByLabelText('API Key').getAttribute('placeholder')).toBe('Optional');
    expect(screen.queryByRole('button', { name: 'Get API Key →' })).toBeNull();

    fireEvent.input(address, { target: { value: 'http://localhost:11434/v1' } });
    expect(fetchCustomModels).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(MODEL_LIST_DELAY_MS);
    expect(fetchCustomModels).toHaveBeenCalledTimes(1);
    expect(fetchCustomModels.mock.calls[0].slice(0, 2)).toEqual(['http://localhost:11434/v1', '']);
    const offered = screen.getByRole('combobox', { name: 'Models on the server' }) as HTMLSelectElement;
    expect([...offered.options].map((o) => o.value)).toEqual(['', 'llama3.2:3b', 'qwen2.5']);
    expect(screen.getByText('2 models on the server')).toBeTruthy();

    fireEvent.change(offered, { target: { value: 'qwen2.5' } });
    expect(state.settings.value).toMatchObject({ provider: 'custom', model: 'qwen2.5', customModel: 'qwen2.5' });
    expect((screen.getByLabelText('Model') as HTMLInputElement).value).toBe('qwen2.5');

    // No key is needed to try the server: address and model are enough.
    await vi.advanceTimersByTimeAsync(KEY_TEST_DELAY_MS);
    expect(requests).toEqual([
      expect.objectContaining({ provider: 'custom', model: 'qwen2.5', apiKey: '', customBaseURL: 'http://localhost:11434/v1' }),
    ]);
  });

  it("refuses credentials in the server address: the field says where the token goes, and nothing keeps or logs it", async () => {
    const fetchCustomModels = vi.fn<FetchModels>(async () => []);
    const { state, log } = openSettings({ provider: 'custom', fetchCustomModels });
    const address = () => screen.getByLabelText('Base address') as HTMLInputElement;
    fireEvent.input(address(), { target: { value: 'https://gateway.example.com/v1' } });
    fireEvent.input(address(), { target: { value: 'https://user:tok3n-77@gateway.example.com/v1' } });
    fireEvent.change(address());
    expect(address().value).toBe('https://user:tok3n-77@gateway.example.com/v1');
    expect(screen.getByRole('alert').textContent).toBe(
      'The base address must not hold a user name, password or token: put the token in the API key field',
    );
    expect(address().getAttribute('aria-invalid')).toBe('true');
    expect(state.settings.value.customBaseURL).toBe('https://gateway.example.com/v1');
    await vi.advanceTimersByTimeAsync(MODEL_LIST_DELAY_MS);
    expect(JSON.stringify(fetchCustomModels.mock.calls)).not.toContain('tok3n');
    expect(log.dump()).not.toContain('tok3n');

    // Taking the credentials out is accepted again.
    fireEvent.input(address(), { target: { value: 'https://gateway.example.com/openai/v1' } });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(state.settings.value.customBaseURL).toBe('https://gateway.example.com/openai/v1');
  });

  it("says why the user's server gave no model list, and the model can still be typed", async () => {
    const fetchCustomModels = vi.fn<FetchModels>(async () => {
      throw new Error('Cannot reach http://localhost:1234/v1: no answer (is the server running?)');
    });
    const { state, log } = openSettings({ provider: 'custom', fetchCustomModels });
    fireEvent.input(screen.getByLabelText('Base address'), { target: { value: 'http://localhost:1234/v1' } });
    await vi.advanceTimersByTimeAsync(MODEL_LIST_DELAY_MS);
    expect(screen.getByText('No model list: Cannot reach http://localhost:1234/v1: no answer (is the server running?)')).toBeTruthy();
    expect(log.lines.some((l) => l.level === 'warn' && l.text.startsWith('[ServerModels]'))).toBe(true);
    fireEvent.input(screen.getByLabelText('Model'), { target: { value: 'my-model' } });
    expect(state.settings.value).toMatchObject({ model: 'my-model', customModel: 'my-model' });
  });

  it('a key no keyring took says where it is entered that it lasts until Verbastra quits', async () => {
    const { backEnd, state } = openSettings({ provider: 'groq' });
    withFakeStore(backEnd);
    let sessionOnly: string[] = ['groq'];
    backEnd.on('plugin:store|save', () => ({ sessionOnly }));
    const sync = new SettingsSync(state);
    const note = () => screen.queryByText(KEY_SESSION_ONLY_TEXT);

    fireEvent.input(screen.getByLabelText('API Key'), { target: { value: 'gsk_0123456789' } });
    expect(note()).toBeNull();
    await sync.save();
    expect(note()?.getAttribute('role')).toBe('status');
    expect(screen.getByLabelText('API Key').getAttribute('aria-describedby')).toBe(note()?.id);

    // Only the provider whose key it is: another provider's field says nothing.
    fireEvent.change(screen.getByRole('combobox', { name: 'Provider' }), { target: { value: 'openai' } });
    expect(note()).toBeNull();
    fireEvent.change(screen.getByRole('combobox', { name: 'Provider' }), { target: { value: 'groq' } });
    expect(note()).not.toBeNull();

    // Once a keyring takes it, the note goes.
    sessionOnly = [];
    await sync.save();
    expect(note()).toBeNull();
  });

  it('the built-in provider shows its notice instead of the key field', () => {
    openSettings({ provider: 'groq' });
    fireEvent.change(screen.getByRole('combobox', { name: 'Provider' }), { target: { value: 'builtin' } });
    expect(screen.queryByLabelText('API Key')).toBeNull();
    expect(screen.getByText('Using built-in API key with shared rate limits')).toBeTruthy();
  });

  it('typing stores the key of the current provider, masked until Show; its test colours the field', async () => {
    let settle: (ok: boolean) => void = () => {};
    const translate = () => new Promise<{ translatedText: string }>((resolve, reject) => (settle = (ok) => (ok ? resolve({ translatedText: 'Hai' }) : reject(new Error('Invalid API key')))));
    const { state, log } = openSettings({ provider: 'groq', translate });
    const field = () => screen.getByLabelText('API Key') as HTMLInputElement;
    const frame = () => field().parentElement!.className;
    expect(field().type).toBe('password');
    fireEvent.input(field(), { target: { value: 'gsk_0123456789' } });
    expect(state.settings.value.apiKeys).toMatchObject({ groq: 'gsk_0123456789', openai: null });

    fireEvent.click(screen.getByRole('button', { name: 'Show' }));
    expect(field().type).toBe('text');
    expect(field().value).toBe('gsk_0123456789');
    fireEvent.click(screen.getByRole('button', { name: 'Hide' }));
    expect(field().type).toBe('password');

    await vi.advanceTimersByTimeAsync(1500);
    expect(frame()).toContain('key-field--testing');
    settle(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(frame()).toContain('key-field--invalid');
    expect(field().parentElement!.querySelector('.key-field__icon--invalid')).not.toBeNull();

    fireEvent.input(field(), { target: { value: 'gsk_01234567890' } });
    expect(frame()).toContain('key-field--idle');
    await vi.advanceTimersByTimeAsync(1500);
    settle(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(frame()).toContain('key-field--valid');
    expect(log.dump()).not.toContain('gsk_0123');
  });

  it('offers the hosted list for the built-in provider and shows its first choice while the model is not among them', () => {
    const serverModels = new ServerModelList();
    serverModels.serverModels.value = [
      { id: 'gemini-2.5-flash', name: 'Gemini 2.5 Flash', provider: 'gemini' },
      { id: 'llama-4', name: 'Llama 4', provider: 'groq' },
    ];
    serverModels.serverAvailable.value = true;
    const { state, log } = openSettings({ serverModels });
    const model = screen.getByRole('combobox', { name: 'Model' }) as HTMLSelectElement;
    expect([...model.options].map((o) => o.text)).toEqual(['Gemini 2.5 Flash (Gemini) ✓', 'Llama 4 (Groq) ✓']);
    expect(model.value).toBe('gemini-2.5-flash');
    expect(state.settings.value.model).toBe('llama-3.3-70b-versatile');

    fireEvent.change(model, { target: { value: 'llama-4' } });
    expect(state.settings.value.model).toBe('llama-4');
    expect(log.lines.find((l) => l.text === '[Settings] Model:')?.args).toEqual(['llama-4']);

    fireEvent.change(screen.getByRole('combobox', { name: 'Provider' }), { target: { value: 'openai' } });
    expect([...model.options].map((o) => o.text)).toEqual(['GPT-4o Mini', 'GPT-4o', 'GPT-4 Turbo']);
  });

  it('languages: swap is disabled on Auto-detect, the target never offers it, each change is logged', () => {
    const { state, log } = openSettings();
    const source = screen.getByRole('combobox', { name: 'Source' }) as HTMLSelectElement;
    const target = screen.getByRole('combobox', { name: 'Target' }) as HTMLSelectElement;
    const swap = screen.getByRole('button', { name: 'Swap languages' }) as HTMLButtonElement;
    expect(source.options).toHaveLength(12);
    expect([...target.options].map((o) => o.value)).not.toContain('auto');
    expect(target.options).toHaveLength(11);
    expect(swap.disabled).toBe(true);

    fireEvent.change(source, { target: { value: 'de' } });
    fireEvent.change(target, { target: { value: 'ja' } });
    expect(swap.disabled).toBe(false);
    fireEvent.click(swap);
    expect(state.settings.value).toMatchObject({ sourceLang: 'ja', targetLang: 'de' });
    expect(log.lines.filter((l) => l.text.includes('Lang:')).map((l) => [l.text, ...l.args])).toEqual([
      ['[Settings] Source Lang:', 'de'],
      ['[Settings] Target Lang:', 'ja'],
    ]);
  });

  it('Start at Login is stored and logged', () => {
    const { state, log } = openSettings();
    fireEvent.click(screen.getByRole('checkbox', { name: 'Start at Login' }));
    expect(state.settings.value.autoStart).toBe(true);
    expect(log.lines.find((l) => l.text === '[Settings] Auto Start:')?.args).toEqual([true]);
  });
});

describe('feedback tab', () => {
  it.each([
    { name: 'Restore clipboard after replace', field: 'restoreClipboard', initially: false, logLine: '[Settings] Restore clipboard:' },
    { name: 'Notify when a run fails', field: 'notifyOnFailure', initially: true, logLine: '[Settings] Notify on failure:' },
  ] as const)('$name starts as it should, is a checkbox by its name, and is stored and logged', (c) => {
    const { state, log } = openSettings();
    fireEvent.click(screen.getByRole('tab', { name: 'Feedback' }));
    const box = screen.getByRole('checkbox', { name: c.name }) as HTMLInputElement;
    expect(box.checked).toBe(c.initially);
    fireEvent.click(box);
    expect(state.settings.value[c.field]).toBe(!c.initially);
    expect(log.lines.find((l) => l.text === c.logLine)?.args).toEqual([!c.initially]);
  });
});

describe('status bar', () => {
  it.each([
    ['builtin', '✨'],
    ['openai', 'OpenAI'],
    ['openrouter', 'OpenRouter'],
    ['groq', 'Groq'],
    ['gemini', 'Google'],
  ] as const)('%s is shown as %s', (provider, word) => {
    openSettings({ provider });
    expect(document.querySelector('.statusbar__provider')?.textContent).toBe(word);
  });

  it('shows the shortcuts, the enhance one only while on, the sound mark and the version', () => {
    const { state } = openSettings();
    const bar = () => document.querySelector('.statusbar')!.textContent;
    expect(bar()).toBe('Ctrl+Alt+T TranslateCtrl+Alt+P PopupX11 keys✨🔊v1.0.0');
    state.setEnhanceEnabled(true);
    state.setSoundEnabled(false);
    state.setPopupShortcut('Control+Shift+F5');
    return vi.advanceTimersByTimeAsync(0).then(() => {
      expect(bar()).toBe('Ctrl+Alt+T TranslateCtrl+Shift+F5 PopupCtrl+Alt+E EnhanceX11 keys✨🔇v1.0.0');
    });
  });
});
  it('reads out to assistive technology as two labelled lists of named items', () => {
    const { state } = openSettings({ provider: 'builtin' });
    const bar = document.querySelector('.statusbar') as HTMLElement;
    const list = (name: string) => within(bar).getByRole('list', { name });
    const items = (name: string) =>
      within(list(name))
        .getAllByRole('listitem')
        .map((item) => item.getAttribute('aria-label') ?? item.textContent);
    expect(items('Shortcuts')).toEqual(['Ctrl+Alt+T Translate', 'Ctrl+Alt+P Popup', 'Shortcuts work through X11 key grabs']);
    expect(items('Program')).toEqual(['Provider: Free (Built-in)', 'Sound on', 'Version 1.0.0']);
    state.setSoundEnabled(false);
    return vi.advanceTimersByTimeAsync(0).then(() => expect(items('Program')[1]).toBe('Sound off'));
  });


describe('shortcuts tab', () => {
  function keyOnWindow(type: 'keydown' | 'keyup', key: string, held: { ctrl?: boolean; alt?: boolean } = {}) {
    const event = new KeyboardEvent(type, { key, ctrlKey: !!held.ctrl, altKey: !!held.alt, bubbles: true, cancelable: true });
    document.activeElement!.dispatchEvent(event);
    return event;
  }

  it('records a new accelerator from the keys pressed, ahead of the focused control', async () => {
    const { state } = openSettings();
    fireEvent.click(screen.getByRole('tab', { name: 'Shortcuts' }));
    const record = screen.getAllByRole('button', { name: 'Record' })[1];
    record.focus();
    fireEvent.click(record);
    expect(screen.getByText('Press keys...')).toBeTruthy();

    keyOnWindow('keydown', 'Control', { ctrl: true });
    const down = keyOnWindow('keydown', 'k', { ctrl: true, alt: true });
    expect(down.defaultPrevented).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(document.querySelector('.shortcut-box--recording')?.textContent).toBe('Ctrl+Alt+K');
    keyOnWindow('keyup', 'k', { ctrl: true, alt: true });
    await vi.advanceTimersByTimeAsync(0);

    expect(state.settings.value.popupShortcut).toBe('Control+Alt+K');
    expect(toastTexts()).toEqual(['✓Shortcut set: Ctrl+Alt+K']);
    expect(screen.getByText('Control+Alt+K')).toBeTruthy();
    expect(document.querySelector('.shortcut-box--recording')).toBeNull();
  });

  it('a combination that would take a key from typing is refused with a message and recording goes on', async () => {
    const { state } = openSettings();
    fireEvent.click(screen.getByRole('tab', { name: 'Shortcuts' }));
    const record = screen.getAllByRole('button', { name: 'Record' })[0];
    record.focus();
    fireEvent.click(record);
    keyOnWindow('keydown', 'Delete', { ctrl: true, alt: true });
    keyOnWindow('keyup', 'Delete', { ctrl: true, alt: true });
    await vi.advanceTimersByTimeAsync(0);

    expect(state.settings.value.shortcut).toBe('CommandOrControl+Alt+T');
    expect(toastTexts()).toEqual(['Ctrl+Alt+Delete cannot be a shortcut: Control+Alt+Delete belongs to the system']);
    expect(screen.getByText('Press keys...')).toBeTruthy();
  });

  it('Cancel ends a recording; the enhance box shows its recorder only while ticked', async () => {
    const { state, log } = openSettings();
    fireEvent.click(screen.getByRole('tab', { name: 'Shortcuts' }));
    fireEvent.click(screen.getAllByRole('button', { name: 'Record' })[0]);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByText('Press keys...')).toBeNull();
    expect(state.settings.value.shortcut).toBe('CommandOrControl+Alt+T');

    expect(screen.getAllByRole('button', { name: 'Record' })).toHaveLength(2);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Enhance Mode' }));
    expect(state.settings.value.enhanceEnabled).toBe(true);
    expect(log.lines.find((l) => l.text === '[Settings] Enhance:')?.args).toEqual([true]);
    expect(screen.getAllByRole('button', { name: 'Record' })).toHaveLength(3);
    expect(screen.queryByText('Enable to improve text clarity & grammar')).toBeNull();
  });

  it('a shortcut the desktop refused says so on its card and in the status bar, until it works', async () => {
    const translateError = signal<string | null>('Failed to register shortcut Control+Alt+T: the key combination is already taken by another program');
    openSettings({ bindingErrors: { translate: translateError, popup: signal(null) } });
    fireEvent.click(screen.getByRole('tab', { name: 'Shortcuts' }));
    const message = 'Not active: Failed to register shortcut Control+Alt+T: the key combination is already taken by another program';
    expect(screen.getByText(message).closest('section')?.getAttribute('aria-labelledby')).toBe('shortcut-title-translate');
    expect(screen.getByRole('img', { name: message }).closest('.statusbar')).not.toBeNull();

    translateError.value = null;
    await vi.advanceTimersByTimeAsync(0);
    expect(screen.queryByText(message)).toBeNull();
    expect(document.querySelector('.statusbar__binding--failed')).toBeNull();
  });
});

describe('console', () => {
  it('shows the settings lines and drops the filtered ones', async () => {
    openSettings();
    fireEvent.change(screen.getByRole('combobox', { name: 'Provider' }), { target: { value: 'groq' } });
    console.info('[AutoSave] Settings saved');
    console.info('[Shortcut] Successfully registered');
    console.error('[Shortcut] Failed to register:', 'Failed to register shortcut Control+Alt+T: taken');
    await vi.advanceTimersByTimeAsync(0);
    expect(consoleLines()).toEqual([
      '14:03:07 [LOG] [Settings] Provider: groq',
      '14:03:07 [ERR] [Shortcut] Failed to register: Failed to register shortcut Control+Alt+T: taken',
    ]);
  });

  it('Copy falls back to the clipboard facility when the page may not write the clipboard', async () => {
    clipboardWrite.mockRejectedValue(new DOMException('not allowed', 'NotAllowedError'));
    const { backEnd } = openSettings();
    console.info('[Translate] Copy OK');
    fireEvent.click(screen.getByRole('button', { name: 'Copy' }));
    await vi.advanceTimersByTimeAsync(0);
    expect(backEnd.calls).toEqual([{ cmd: 'plugin:clipboard-manager|write_text', args: { text: '14:03:07 [LOG] [Translate] Copy OK' } }]);
  });

  it('the header Clear empties the list; unmounting stops capturing', async () => {
    const { view } = openSettings();
    console.info('[Translate] one');
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(consoleLines()).toEqual([]);
    const before = console.info;
    view.unmount();
    expect(console.info).not.toBe(before);
  });
});

describe('in the running page', () => {
  it('an accelerator another program holds shows on its card and in the console; the others work', async () => {
    const backEnd = new FakeBackEnd();
    previousTransport = setTransport(backEnd);
    installDesktop(backEnd);
    withFakeStore(backEnd, { settings: { shortcut: 'Control+Alt+X' } });
    const shortcuts = new FakeShortcuts(backEnd);
    let nextListener = 1;
    backEnd
      .on('plugin:event|listen', () => nextListener++)
      .on('plugin:event|unlisten', () => null)
      .on('plugin:event|emit', () => null)
      .on('plugin:global-shortcut|register', (args) => {
        const [accelerator] = args.shortcuts as string[];
        if (accelerator === 'Control+Alt+X') throw 'Failed to register shortcut Control+Alt+X: the key combination is already taken by another program';
        shortcuts.registered.set(accelerator, args.handler as never);
        return null;
      });
    captureConsole();
    window.location.hash = '';
    render(<AppRoot state={new AppState()} workflowDeps={{ engine: new FakeEngine() }} />);
    await vi.advanceTimersByTimeAsync(100);

    expect([...shortcuts.registered.keys()]).toEqual(['CommandOrControl+Alt+P']);
    fireEvent.click(screen.getByRole('tab', { name: 'Shortcuts' }));
    const failure = 'Failed to register shortcut Control+Alt+X: the key combination is already taken by another program';
    expect(screen.getByText(`Not active: ${failure}`)).toBeTruthy();
    expect(document.querySelectorAll('.statusbar__binding--failed')).toHaveLength(1);
    expect(consoleLines().filter((l) => l?.includes('[Shortcut]'))).toEqual([
      "14:03:07 [LOG] [Shortcut] This session's shortcuts: X11 key grabs",
      `14:03:07 [ERR] [Shortcut] Failed to register: ${failure}`,
    ]);
  });
});
