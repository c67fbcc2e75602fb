import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { listen } from '../../../frontend/src/bridge/event';
import { setTransport, type Transport } from '../../../frontend/src/bridge/transport';
import { RunCancelled } from '../../../frontend/src/errors';
import { AppState, type Settings } from '../../../frontend/src/state/appState';
import { ClipboardAccess } from '../../../frontend/src/workflows/clipboardAccess';
import { isTerminalApp } from '../../../frontend/src/workflows/terminal';
import { COPY_SETTLE_UNWATCHED_MS, COPY_WAIT_LIMIT_MS } from '../../../frontend/src/workflows/capture';
import { OWN_CLIPBOARD_LIMIT_MS } from '../../../frontend/src/workflows/delivery';
import { Workflows } from '../../../frontend/src/workflows/workflows';
import { FakeBackEnd, captureConsole } from '../state/fakes';
import { FakeEngine, installDesktop, recordRun, type Desktop } from './fakeDesktop';

const CLIP = 'plugin:clipboard-manager|';
const SELECTION = 'The quick brown fox jumps over the lazy dog, twice and again.';

let previousTransport: Transport;

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  setTransport(previousTransport);
});

function setup(options: { settings?: Partial<Settings>; desktop?: Partial<Desktop> } = {}) {
  const backEnd = new FakeBackEnd();
  previousTransport = setTransport(backEnd);
  const desk = installDesktop(backEnd, options.desktop);
  const log = captureConsole();
  const state = new AppState();
  if (options.settings) state.settings.value = { ...state.settings.value, ...options.settings };
  const engine = new FakeEngine();
  const workflows = new Workflows(state, { engine });
  const run = recordRun(state);
  return { backEnd, desk, log, state, engine, workflows, run };
}

type Setup = ReturnType<typeof setup>;

/** Lets a run go through its waits, stopping short of the delayed reset. */
async function settle(ms = 1000): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
}

function logged(log: Setup['log'], text: string) {
  return log.lines.filter((line) => line.text === text);
}

/** The commands that act on the desktop, without the bookkeeping of shortcuts and listeners. */
function desktopCommands(backEnd: Setup['backEnd']): string[] {
  return backEnd
    .commands()
    .filter((cmd) => !cmd.startsWith('plugin:global-shortcut|') && cmd !== 'plugin:event|listen' && cmd !== 'plugin:event|unlisten');
}

function loadingStatuses(desk: Desktop) {
  return desk.events.filter((e) => e.event === 'loading-status').map((e) => e.payload);
}

describe('a successful run', () => {
  const translated = `EN: ${SELECTION}`;
  const enhanced = `Clear prompt: ${SELECTION}`;
  const START = ['play_sound', 'plugin:event|emit', 'show_loading', 'get_target_app'];
  // A window not named as a terminal by its program may still be one by its window class.
  const CLASS = 'get_target_window_class';
  // A replacement notes the window in front before its copy and checks it before its paste.
  const NOTE = 'get_focused_window';
  // The wait for the copy is asked for before the keystroke, with the count from before it.
  const COPY = [`${CLIP}change_count`, `${CLIP}await_change`, 'simulate_copy', `${CLIP}read_text`];
  // Before a paste, the count from before the write, to wait for the change the write makes.
  const WRITE = [`${CLIP}change_count`, `${CLIP}write_text`];
  const PASTE = [NOTE, `${CLIP}await_change`, 'simulate_paste'];

  it.each([
    {
      name: 'translate into an editor pastes the translation',
      start: (w: Workflows) => w.translate(),
      targetApp: 'gedit',
      commands: [...START, CLASS, NOTE, ...COPY, ...WRITE, ...PASTE, 'plugin:event|emit', 'play_sound', 'hide_loading'],
      statuses: ['idle', 'copying', 'translating', 'pasting', 'done'],
      pasted: [translated],
      record: { original: SELECTION, translated, sourceLang: 'auto', targetLang: 'en' },
      busyAfter: true,
      lines: ['[Translate] Starting with simulate...', '[Translate] Step 5: Simulate paste...', '[Translate] Paste OK', '[Translate] SUCCESS!'],
    },
    {
      name: 'translate into a terminal reads its selection and pastes with Shift+Insert',
      start: (w: Workflows) => w.translate(),
      targetApp: 'GNOME-Terminal-Server',
      // No copy keystroke: the selection is read; the result goes on the clipboard as elsewhere.
      commands: [
        ...START,
        NOTE,
        `${CLIP}read_foreground_selection`,
        `${CLIP}write_text`,
        NOTE,
        `${CLIP}write_primary`,
        'simulate_terminal_replace',
        'plugin:event|emit',
        'play_sound',
        'hide_loading',
      ],
      statuses: ['idle', 'copying', 'translating', 'pasting', 'done'],
      pasted: [translated],
      record: { original: SELECTION, translated, sourceLang: 'auto', targetLang: 'en' },
      busyAfter: true,
      lines: ['[Translate] Step 1: Read terminal selection...', '[Translate] Terminal detected - pasting with Shift+Insert...', '[Translate] Terminal replace OK'],
    },
    {
      name: 'popup hands the record to the popup window and pastes nothing',
      start: (w: Workflows) => w.translatePopup(),
      targetApp: 'gedit',
      // The record to the popup, then "done" to the loading window.
      commands: [...START, CLASS, ...COPY, `${CLIP}write_text`, 'show_popup', 'plugin:event|emit', 'plugin:event|emit', 'play_sound', 'hide_loading'],
      statuses: ['idle', 'copying', 'translating', 'done'],
      pasted: [],
      record: { original: SELECTION, translated, sourceLang: 'auto', targetLang: 'en' },
      busyAfter: false,
      lines: ['[Translate] Popup mode - showing popup...', '[Translate] SUCCESS!'],
    },
    {
      name: 'enhance pastes the rewritten prompt',
      start: (w: Workflows) => w.enhance(),
      targetApp: 'mousepad',
      commands: [...START, CLASS, NOTE, ...COPY, ...WRITE, ...PASTE, 'plugin:event|emit', 'play_sound', 'hide_loading'],
      statuses: ['idle', 'copying', 'translating', 'pasting', 'done'],
      pasted: [enhanced],
      record: { original: SELECTION, translated: enhanced, sourceLang: 'auto', targetLang: 'en' },
      busyAfter: true,
      lines: ['[Enhance] Starting...', '[Enhance] Step 0: Getting target app...', '[Enhance] Copy OK', '[Enhance] Paste OK', '[Enhance] SUCCESS!'],
    },
  ])('$name', async (c) => {
    const { backEnd, desk, log, state, workflows, run } = setup({ desktop: { targetApp: c.targetApp } });
    const done = c.start(workflows);
    await settle();
    await done;

    expect(desktopCommands(backEnd)).toEqual(c.commands);
    expect(desk.terminalGot).toEqual([]);
    expect(desk.sounds).toEqual(['start', 'success']);
    expect(run.statuses).toEqual(c.statuses);
    expect(run.errors).toEqual([]);
    expect(desk.pasted).toEqual(c.pasted);
    expect(desk.clipboard).toBe(c.record.translated);
    expect(state.run.value.currentTranslation).toEqual(c.record);
    expect(state.run.value.abortController).toBeNull();
    expect(state.run.value.isTranslating).toBe(c.busyAfter);
    expect(state.run.value.isEnhancing).toBe(c.name.startsWith('enhance'));
    expect(log.texts()).toEqual(expect.arrayContaining(c.lines));
    // Log lines carry only the first 50 characters of the user's text.
    const tag = c.name.startsWith('enhance') ? '[Enhance]' : '[Translate]';
    expect(logged(log, `${tag} Text:`)[0].args).toEqual([SELECTION.slice(0, 50)]);
    expect(logged(log, `${tag} Result:`)[0].args).toEqual([c.record.translated.slice(0, 50)]);

    const popupEvents = desk.events.filter((e) => e.event === 'translation-result');
    expect(popupEvents).toEqual(c.busyAfter ? [] : [{ event: 'translation-result', payload: c.record }]);
    expect(loadingStatuses(desk)).toEqual([{ status: 'loading', isEnhancing: c.name.startsWith('enhance') }, { status: 'done' }]);
    expect(desk.shortcuts.registered.has('Escape')).toBe(false);

    // The replace runs stay busy with "done" on show, then return to idle.
    await vi.advanceTimersByTimeAsync(2000);
    expect(state.run.value.isTranslating).toBe(false);
    expect(state.run.value.translationStatus).toBe(c.busyAfter ? 'idle' : 'done');
  });

  it('sends the settings to the engine, records the detected language and never logs the key', async () => {
    const key = 'sk-this-is-very-secret';
    const { log, engine, workflows, state } = setup({
      settings: {
        provider: 'openai',
        model: 'gpt-4o',
        apiKeys: { builtin: null, openai: key, openrouter: null, groq: null, gemini: null, custom: null },
        sourceLang: 'de',
        targetLang: 'fr',
      },
    });
    engine.detectedLang = 'de';
    const done = workflows.translate();
    await settle();
    await done;
    expect(engine.requests).toHaveLength(1);
    expect(engine.requests[0]).toMatchObject({
      kind: 'translate',
      text: SELECTION,
      sourceLang: 'de',
      targetLang: 'fr',
      apiKey: key,
      provider: 'openai',
      model: 'gpt-4o',
    });
    expect(engine.requests[0].signal).toBeInstanceOf(AbortSignal);
    expect(state.run.value.currentTranslation?.sourceLang).toBe('de');
    expect(logged(log, '[Translate] Provider:')[0].args).toEqual(['openai', '| Builtin:', false, '| Mode:', 'replace']);
    expect(log.dump()).not.toContain(key);
  });

  // No fixed pauses: the clipboard is read the moment the application has taken it (however late,
  // within the limit), and the paste goes the moment the clipboard names this program the owner.
  it.each([
    { name: 'an application that copies at once', copyDelayMs: 0, ownChangeDelayMs: 0 },
    { name: 'a slow application on a loaded machine', copyDelayMs: 800, ownChangeDelayMs: 0 },
    { name: 'an application just inside the limit', copyDelayMs: COPY_WAIT_LIMIT_MS - 10, ownChangeDelayMs: 0 },
    { name: 'a clipboard slow to name this program the owner', copyDelayMs: 0, ownChangeDelayMs: 60 },
  ])('reads and pastes as soon as the clipboard says so: $name', async (c) => {
    const { backEnd, desk, workflows, state, run } = setup({ desktop: { copyDelayMs: c.copyDelayMs, ownChangeDelayMs: c.ownChangeDelayMs } });
    const done = workflows.translate();
    await vi.advanceTimersByTimeAsync(0);
    expect(backEnd.commands()).toContain('simulate_copy');
    if (c.copyDelayMs > 0) {
      await vi.advanceTimersByTimeAsync(c.copyDelayMs - 1);
      expect(backEnd.commands()).not.toContain(`${CLIP}read_text`);
      await vi.advanceTimersByTimeAsync(1);
    }
    expect(backEnd.commands()).toContain(`${CLIP}write_text`);
    if (c.ownChangeDelayMs > 0) {
      await vi.advanceTimersByTimeAsync(c.ownChangeDelayMs - 1);
      expect(backEnd.commands()).not.toContain('simulate_paste');
      await vi.advanceTimersByTimeAsync(1);
    }
    expect(backEnd.commands()).toContain('simulate_paste');
    await done;
    expect(run.errors).toEqual([]);
    expect(desk.pasted).toEqual([`EN: ${SELECTION}`]);
    await vi.advanceTimersByTimeAsync(1999);
    expect(state.run.value.translationStatus).toBe('done');
    await vi.advanceTimersByTimeAsync(1);
    expect(state.run.value.translationStatus).toBe('idle');
  });

  it('pastes anyway when the clipboard never names this program the owner within its limit', async () => {
    const { backEnd, desk, workflows } = setup({ desktop: { ownChangeDelayMs: 60_000 } });
    const done = workflows.translate();
    await vi.advanceTimersByTimeAsync(OWN_CLIPBOARD_LIMIT_MS - 1);
    expect(backEnd.commands()).not.toContain('simulate_paste');
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(desk.pasted).toEqual([`EN: ${SELECTION}`]);
  });

  it('waits the old settling time only where clipboard changes cannot be watched', async () => {
    const { backEnd, desk, workflows, run } = setup({ desktop: { copyDelayMs: 300 } });
    backEnd.fail(`${CLIP}await_change`, 'clipboard changes cannot be watched: the X server lacks the XFixes extension');
    const done = workflows.translate();
    await vi.advanceTimersByTimeAsync(COPY_SETTLE_UNWATCHED_MS - 1);
    expect(backEnd.commands()).not.toContain(`${CLIP}read_text`);
    await vi.advanceTimersByTimeAsync(1);
    expect(backEnd.commands()).toContain(`${CLIP}read_text`);
    await done;
    expect(run.errors).toEqual([]);
    expect(desk.pasted).toEqual([`EN: ${SELECTION}`]);
  });

  it('waits 300 ms between showing the popup and sending the result', async () => {
    const { backEnd, desk, workflows } = setup();
    const done = workflows.translatePopup();
    await vi.advanceTimersByTimeAsync(0);
    expect(backEnd.commands()).toContain('show_popup');
    await vi.advanceTimersByTimeAsync(299);
    expect(desk.events.map((e) => e.event)).not.toContain('translation-result');
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(desk.events.map((e) => e.event)).toContain('translation-result');
  });

  it('goes on when sounds, the loading window, the target query and the change counter fail', async () => {
    const { backEnd, desk, log, workflows, run } = setup();
    for (const cmd of ['play_sound', 'show_loading', 'hide_loading', 'get_target_app', 'plugin:event|emit', `${CLIP}change_count`]) {
      backEnd.fail(cmd, `${cmd} is broken`);
    }
    const done = workflows.translate();
    await settle();
    await done;
    expect(desk.pasted).toEqual([`EN: ${SELECTION}`]);
    expect(run.statuses).toEqual(['idle', 'copying', 'translating', 'pasting', 'done']);
    const warnings = log.lines.filter((l) => l.level === 'warn').map((l) => l.text);
    expect(warnings).toEqual(
      expect.arrayContaining([
        '[Translate] Could not play sound:',
        '[Translate] Could not show loading:',
        '[Translate] Could not hide loading:',
        '[Translate] Could not get target app:',
      ]),
    );
  });
});

describe('a window the session cannot name', () => {
  // GNOME names no window to programs: a terminal there must not get Control+C.
  it.each([
    { app: 'gedit', pasted: [`EN: ${SELECTION}`], terminalGot: [] },
    { app: 'gnome-terminal-server', pasted: [], terminalGot: ['ESC[2;5~'] },
  ])('is copied with Control+Insert ($app in front)', async (c) => {
    const { backEnd, desk, workflows } = setup({ desktop: { targetApp: c.app } });
    backEnd.fail('get_target_app', 'Failed to get frontmost app');
    const done = workflows.translate();
    await settle(COPY_WAIT_LIMIT_MS);
    await done;
    expect(backEnd.commands()).toContain('simulate_terminal_safe_copy');
    expect(backEnd.commands()).not.toContain('simulate_copy');
    expect(desk.terminalGot).toEqual(c.terminalGot);
    expect(desk.pasted).toEqual(c.pasted);
  });
});

describe('a run that cannot start', () => {
  it.each([
    { name: 'translate', start: (w: Workflows) => w.translate() },
    { name: 'popup', start: (w: Workflows) => w.translatePopup() },
    { name: 'enhance', start: (w: Workflows) => w.enhance() },
  ])('$name without a key records "No API key", says so and touches nothing else', async ({ start }) => {
    const { backEnd, desk, workflows, state } = setup({
      settings: { provider: 'openai', apiKeys: { builtin: null, openai: '', openrouter: null, groq: null, gemini: null, custom: null } },
    });
    await start(workflows);
    await settle();
    expect(backEnd.commands()).toEqual(['plugin:notification|notify']);
    expect(desk.notices.map((n) => n.body)).toEqual(['No API key for OpenAI: set it in Settings']);
    expect(state.run.value).toMatchObject({ error: 'No API key', translationStatus: 'error', isTranslating: false });
  });

  it('ignores a second press during the run and within 2000 ms after it', async () => {
    const { backEnd, log, workflows } = setup();
    const first = workflows.translate();
    await vi.advanceTimersByTimeAsync(100);
    await workflows.translate();
    await settle();
    await first;
    await workflows.translate();
    await settle();
    expect(backEnd.commands().filter((c) => c === 'simulate_copy')).toHaveLength(1);
    expect(logged(log, '[Translate] Starting with simulate...')).toHaveLength(3);
    expect(logged(log, '[Translate] Provider:')).toHaveLength(3);

    await vi.advanceTimersByTimeAsync(2000);
    const later = workflows.translate();
    await settle();
    await later;
    expect(backEnd.commands().filter((c) => c === 'simulate_copy')).toHaveLength(2);
  });
});

describe('a failing run', () => {
  const UIPI = 'simulating input failed: (not all input events were sent. they may have been blocked by UIPI)';

  it.each([
    {
      name: 'copy keystroke refused',
      arrange: (s: Setup) => s.backEnd.fail('simulate_copy', UIPI),
      error: `Copy failed: ${UIPI}`,
      failedLine: '[Translate] Copy FAILED:',
    },
    {
      name: 'paste keystroke refused',
      arrange: (s: Setup) => s.backEnd.fail('simulate_paste', 'no display'),
      error: 'Paste failed: no display',
      failedLine: '[Translate] Paste FAILED:',
    },
    {
      name: 'terminal replacement refused',
      arrange: (s: Setup) => {
        s.desk.targetApp = 'kitty';
        s.backEnd.fail('simulate_terminal_replace', 'no display');
      },
      error: 'Terminal replace failed: no display',
      failedLine: '[Translate] Terminal replace FAILED:',
    },
    {
      name: 'engine failure',
      arrange: (s: Setup) => (s.engine.failWith = 'Invalid API key'),
      error: 'Invalid API key',
    },
    {
      // The service's words are no cancel: only the user's cancel (its type or the run's signal) is.
      name: 'service error that says "cancelled"',
      arrange: (s: Setup) => (s.engine.failWith = 'Request was cancelled upstream'),
      error: 'Request was cancelled upstream',
    },
    {
      name: 'result over the length limit',
      arrange: (s: Setup) => (s.engine.answerWith = 'x'.repeat(100_001)),
      error: 'The result is too long to paste: 100,001 characters (the limit is 100,000)',
    },
    {
      name: 'popup result over the length limit',
      arrange: (s: Setup) => (s.engine.answerWith = 'x'.repeat(100_001)),
      popup: true,
      error: 'The result is too long to paste: 100,001 characters (the limit is 100,000)',
    },
    {
      name: 'clipboard refuses the result',
      arrange: (s: Setup) => s.backEnd.fail(`${CLIP}write_text`, 'the selection could not be taken'),
      error: 'Could not put the result on the clipboard, so nothing was pasted',
    },
    {
      name: 'white space selected',
      arrange: (s: Setup) => (s.desk.selection = '  \n\t '),
      error: 'No text selected',
    },
    {
      name: 'popup window cannot be shown',
      arrange: (s: Setup) => s.backEnd.fail('show_popup', 'Failed to create window'),
      popup: true,
      error: 'Failed to create window',
    },
    {
      name: 'enhance copy refused',
      arrange: (s: Setup) => s.backEnd.fail('simulate_copy', UIPI),
      enhance: true,
      error: `Copy failed: ${UIPI}`,
      failedLine: '[Enhance] Copy FAILED:',
    },
  ])('$name', async (c) => {
    const s = setup();
    c.arrange(s);
    const done = c.enhance ? s.workflows.enhance() : c.popup ? s.workflows.translatePopup() : s.workflows.translate();
    await settle();
    await done;
    const tag = c.enhance ? '[Enhance]' : '[Translate]';

    expect(s.run.errors).toEqual([c.error]);
    expect(s.run.statuses.at(-2)).toBe('error');
    expect(s.state.run.value).toMatchObject({ translationStatus: 'idle', isTranslating: false, isEnhancing: false, error: null, abortController: null });
    expect(s.desk.sounds).toEqual(['start', 'error']);
    expect(s.backEnd.commands().at(-1)).toBe('hide_loading');
    expect(s.desk.pasted).toEqual([]);
    expect(s.desk.events.map((e) => e.event)).not.toContain('translation-result');
    expect(s.log.lines).toContainEqual({ level: 'error', text: `${tag} ERROR:`, args: [c.error] });
    if (c.failedLine) expect(logged(s.log, c.failedLine)[0]).toMatchObject({ level: 'error' });
  });

  it.each([
    ['inside', 'Guten\0 Morgen', 'Guten Morgen'],
    ['only', '\0\0', null],
  ])('a NUL %s the result never reaches the clipboard', async (_where, answer, pasted) => {
    const { desk, engine, workflows, run } = setup({ desktop: { clipboard: 'an old password' } });
    engine.answerWith = answer;
    const done = workflows.translate();
    await settle();
    await done;
    expect(desk.pasted).toEqual(pasted === null ? [] : [pasted]);
    expect(run.errors).toEqual(pasted === null ? ['The result holds no text to paste'] : []);
  });

  it('fails with "No text selected" when the copy changed nothing, leaving the old clipboard alone', async () => {
    const { backEnd, desk, workflows, run } = setup({ desktop: { selection: null, clipboard: 'an old password' } });
    const done = workflows.translate();
    // The application is given the whole limit to copy.
    await vi.advanceTimersByTimeAsync(COPY_WAIT_LIMIT_MS - 1);
    expect(run.errors).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(run.errors).toEqual(['No text selected']);
    expect(desk.sounds).toEqual(['start', 'error']);
    expect(desk.clipboard).toBe('an old password');
    expect(desk.pasted).toEqual([]);
    expect(backEnd.commands()).not.toContain(`${CLIP}read_text`);
    expect(backEnd.commands()).not.toContain(`${CLIP}write_text`);
  });

  it('after a failure the next press starts a new run at once', async () => {
    const { backEnd, engine, workflows, desk } = setup();
    engine.failWith = 'Rate limit exceeded';
    const first = workflows.translate();
    await settle();
    await first;
    engine.failWith = null;
    const second = workflows.translate();
    await settle();
    await second;
    expect(backEnd.commands().filter((c) => c === 'simulate_copy')).toHaveLength(2);
    expect(desk.pasted).toEqual([`EN: ${SELECTION}`]);
  });
});

describe('cancelling', () => {
  // An application that takes the clipboard 400 ms after the copy keystroke, and a clipboard that
  // names this program the owner 100 ms after its write: each step can be caught while it waits.
  const SLOW = { copyDelayMs: 400, ownChangeDelayMs: 100 };

  it.each([
    {
      name: 'before the request',
      // Right after the copy keystroke, while the run waits for the clipboard.
      act: async (s: Setup) => {
        await vi.advanceTimersByTimeAsync(100);
        s.state.cancelTranslation();
      },
    },
    {
      name: 'during the request',
      act: async (s: Setup) => {
        s.engine.held = true;
        await vi.advanceTimersByTimeAsync(500);
        expect(s.engine.requests).toHaveLength(1);
        s.state.cancelTranslation();
      },
    },
    {
      name: 'during an enhancement request',
      enhance: true,
      act: async (s: Setup) => {
        s.engine.held = true;
        await vi.advanceTimersByTimeAsync(500);
        s.state.cancelTranslation();
      },
    },
    {
      // A cancel is told by its type, whatever its words: this one never says "cancelled".
      name: "by the engine's own cancel, in other words",
      act: async (s: Setup) => {
        s.engine.failWith = new RunCancelled('The request was stopped');
      },
    },
  ])('$name ends as Cancelled without the error sound or a paste', async (c) => {
    const s = setup({ desktop: SLOW });
    const done = c.enhance ? s.workflows.enhance() : s.workflows.translate();
    await c.act(s);
    await settle();
    await done;
    const tag = c.enhance ? '[Enhance]' : '[Translate]';
    expect(s.run.errors).toEqual(['Cancelled']);
    expect(s.desk.sounds).toEqual(['start']);
    expect(s.desk.notices).toEqual([]);
    expect(s.desk.pasted).toEqual([]);
    expect(s.backEnd.commands()).not.toContain(`${CLIP}write_text`);
    expect(s.backEnd.commands().at(-1)).toBe('hide_loading');
    expect(logged(s.log, `${tag} Cancelled by user`)).toHaveLength(1);
    expect(s.state.run.value).toMatchObject({ translationStatus: 'idle', isTranslating: false, abortController: null });
  });

  it.each([
    { name: 'replace', start: (w: Workflows) => w.translate(), settleAt: 450 },
    { name: 'popup', start: (w: Workflows) => w.translatePopup(), settleAt: 450 },
  ])('after the request does not stop the $name', async ({ name, start, settleAt }) => {
    const s = setup({ desktop: SLOW });
    const done = start(s.workflows);
    await vi.advanceTimersByTimeAsync(settleAt);
    expect(s.engine.requests).toHaveLength(1);
    s.state.cancelTranslation();
    await settle();
    await done;
    expect(s.desk.sounds).toEqual(['start', 'success']);
    if (name === 'replace') expect(s.desk.pasted).toEqual([`EN: ${SELECTION}`]);
    else expect(s.desk.events.map((e) => e.event)).toContain('translation-result');
  });

  it('a new run waits for the cancelled run to finish its keystrokes and owns the state alone', async () => {
    const s = setup({ desktop: SLOW });
    const first = s.workflows.translate();
    // The request is over; the first run now waits for the clipboard to be its own before its paste.
    await vi.advanceTimersByTimeAsync(450);
    s.state.cancelTranslation();
    s.desk.selection = 'second selection';
    s.engine.held = true;
    const second = s.workflows.translate();
    await settle();
    await first;

    const cmds = s.backEnd.commands();
    const firstPaste = cmds.indexOf('simulate_paste');
    const firstHide = cmds.indexOf('hide_loading');
    const secondShow = cmds.lastIndexOf('show_loading');
    const secondCopy = cmds.lastIndexOf('simulate_copy');
    expect(firstPaste).toBeGreaterThan(-1);
    expect(firstHide).toBeLessThan(secondShow);
    expect(firstPaste).toBeLessThan(secondCopy);
    expect(logged(s.log, '[Translate] Waiting for the previous run to finish...')).toHaveLength(1);

    // The old run's "done" and its delayed reset belong to it: the new run's state stays its own.
    await vi.advanceTimersByTimeAsync(3000);
    expect(s.state.run.value).toMatchObject({ isTranslating: true, translationStatus: 'translating' });
    expect(s.state.run.value.abortController).not.toBeNull();

    s.engine.release();
    await settle();
    await second;
    expect(s.desk.pasted).toEqual([`EN: ${SELECTION}`, 'EN: second selection']);
    expect(s.state.run.value.translationStatus).toBe('done');
  });

  it('a new run cancelled while it waits sends no keystroke', async () => {
    const s = setup({ desktop: SLOW });
    const first = s.workflows.translate();
    await vi.advanceTimersByTimeAsync(450);
    s.state.cancelTranslation();
    const second = s.workflows.translate();
    s.state.cancelTranslation();
    await settle();
    await Promise.all([first, second]);
    expect(s.backEnd.commands().filter((c) => c === 'simulate_copy')).toHaveLength(1);
    expect(s.run.errors.at(-1)).toBe('Cancelled');
    expect(s.state.run.value).toMatchObject({ isTranslating: false, translationStatus: 'idle' });
  });
});

describe('the loading window and Escape', () => {
  /** What AppRoot does with a cancel request, for the runs of this page. */
  async function cancelOnRequest(s: Setup) {
    await listen('translation-cancel', () => s.state.cancelTranslation());
  }

  it.each([
    { name: 'a translation that succeeds', statuses: [{ status: 'loading', isEnhancing: false }, { status: 'done' }] },
    { name: 'an enhancement that succeeds', enhance: true, statuses: [{ status: 'loading', isEnhancing: true }, { status: 'done' }] },
    {
      name: 'a run that fails',
      act: (s: Setup) => (s.engine.failWith = 'Invalid API key'),
      statuses: [{ status: 'loading', isEnhancing: false }, { status: 'error' }],
    },
    {
      name: 'a run cancelled with Escape',
      act: (s: Setup) => s.desk.shortcuts.send('Escape', 'Pressed'),
      statuses: [{ status: 'loading', isEnhancing: false }, { status: 'error' }],
      cancelled: true,
    },
    {
      name: 'a popup run',
      popup: true,
      statuses: [{ status: 'loading', isEnhancing: false }, { status: 'done' }],
    },
  ])('$name: "loading" with the kind, Escape taken during the run, then how it ended and Escape given back', async (c) => {
    const s = setup();
    await cancelOnRequest(s);
    s.engine.held = true;
    const done = c.enhance ? s.workflows.enhance() : c.popup ? s.workflows.translatePopup() : s.workflows.translate();
    await vi.advanceTimersByTimeAsync(500);
    expect(s.engine.requests).toHaveLength(1);
    expect(loadingStatuses(s.desk)).toEqual(c.statuses.slice(0, 1));
    expect(s.desk.shortcuts.registered.has('Escape')).toBe(true);

    c.act?.(s);
    s.engine.release();
    await settle();
    await done;
    expect(loadingStatuses(s.desk)).toEqual(c.statuses);
    expect(s.desk.shortcuts.registered.has('Escape')).toBe(false);
    // The window hears how the run ended before it is hidden, and Escape is back by then.
    const hidden = s.backEnd.calls.findIndex((call) => call.cmd === 'hide_loading');
    const released = s.backEnd.calls.findIndex((call) => call.cmd === 'plugin:global-shortcut|unregister');
    expect(released).toBeGreaterThan(-1);
    expect(released).toBeLessThan(hidden);
    if (c.cancelled) {
      expect(s.run.errors).toEqual(['Cancelled']);
      expect(s.desk.events.filter((e) => e.event === 'translation-cancel')).toHaveLength(1);
      expect(s.desk.pasted).toEqual([]);
    }
  });

  it.each([
    { name: 'the loading indicator is off', settings: { loadingEnabled: false }, statuses: [] },
    { name: 'the loading window cannot be shown', failShow: true, statuses: [{ status: 'loading', isEnhancing: false }, { status: 'done' }] },
  ])('Escape stays with the user when $name', async (c) => {
    const s = setup({ settings: c.settings });
    if (c.failShow) s.backEnd.fail('show_loading', 'no display');
    s.engine.held = true;
    const done = s.workflows.translate();
    await vi.advanceTimersByTimeAsync(500);
    s.engine.release();
    await settle();
    await done;
    expect(s.backEnd.commands('plugin:global-shortcut|')).toEqual([]);
    expect(loadingStatuses(s.desk)).toEqual(c.statuses);
    expect(s.desk.pasted).toEqual([`EN: ${SELECTION}`]);
  });

  it('a refused Escape leaves the run going and is tried again by the next run', async () => {
    const s = setup();
    s.backEnd.fail('plugin:global-shortcut|register_cancel_key', 'Failed to register shortcut Escape: BadAccess');
    const first = s.workflows.translate();
    await settle();
    await first;
    expect(s.desk.pasted).toEqual([`EN: ${SELECTION}`]);
    expect(logged(s.log, '[Shortcut] Could not take Escape for cancelling:')).toHaveLength(1);

    s.backEnd.heal('plugin:global-shortcut|register_cancel_key');
    await vi.advanceTimersByTimeAsync(2000);
    s.engine.held = true;
    const second = s.workflows.translate();
    await vi.advanceTimersByTimeAsync(500);
    expect(s.desk.shortcuts.registered.has('Escape')).toBe(true);
    s.engine.release();
    await settle();
    await second;
    expect(s.desk.shortcuts.registered.has('Escape')).toBe(false);
  });
});

describe('translateFromClipboard', () => {
  it.each([
    {
      name: 'translates the clipboard into the clipboard',
      clipboard: 'Guten Morgen',
      statuses: ['idle', 'translating', 'done'],
      errors: [],
      clipboardAfter: 'EN: Guten Morgen',
    },
    {
      name: 'an empty clipboard asks the user to copy first',
      clipboard: '   ',
      statuses: ['idle', 'error', 'idle'],
      errors: ['Clipboard empty. Copy text first with Ctrl+C'],
      clipboardAfter: '   ',
    },
    {
      name: 'an engine failure is recorded',
      clipboard: 'Guten Morgen',
      failWith: 'Invalid API key',
      statuses: ['idle', 'translating', 'error', 'idle'],
      errors: ['Invalid API key'],
      clipboardAfter: 'Guten Morgen',
    },
  ])('$name', async (c) => {
    const s = setup({ desktop: { clipboard: c.clipboard } });
    if (c.failWith) s.engine.failWith = c.failWith;
    await s.workflows.translateFromClipboard();
    expect(s.run.statuses).toEqual(c.statuses);
    expect(s.run.errors).toEqual(c.errors);
    expect(s.desk.clipboard).toBe(c.clipboardAfter);
    expect(s.state.run.value.isTranslating).toBe(false);
    expect(s.engine.requests.every((r) => r.signal === undefined)).toBe(true);
    // No sounds, no windows, no keystrokes; a failure is told in a notification.
    expect(s.backEnd.commands().filter((cmd) => !cmd.startsWith(CLIP))).toEqual(
      c.errors.length ? ['plugin:notification|notify'] : [],
    );
    expect(s.desk.notices.map((n) => n.body)).toEqual(c.errors);
  });
});

describe('results and self-tests', () => {
  it('copyResult is false before any result and copies the last one after', async () => {
    const { desk, workflows } = setup();
    expect(await workflows.copyResult()).toBe(false);
    const done = workflows.translatePopup();
    await settle();
    await done;
    desk.clipboard = 'something else';
    expect(await workflows.copyResult()).toBe(true);
    expect(desk.clipboard).toBe(`EN: ${SELECTION}`);
  });

  it('testApiKey reports the result, the engine error, or a missing key', async () => {
    const { engine, workflows, state } = setup();
    expect(await workflows.testApiKey()).toEqual({ success: true, result: 'EN: Hello' });
    expect(engine.requests[0]).toMatchObject({ text: 'Hello', sourceLang: 'en', targetLang: 'id' });
    expect(engine.requests[0].signal).toBeUndefined();
    engine.failWith = 'Invalid API key';
    expect(await workflows.testApiKey()).toEqual({ success: false, error: 'Invalid API key' });
    state.setProvider('groq');
    expect(await workflows.testApiKey()).toEqual({ success: false, error: 'No API key' });
  });

  it('testClipboard and testSimulateCopy report the text, or "(empty)" in the log', async () => {
    const { backEnd, log, workflows, desk } = setup({ desktop: { clipboard: '', selection: null } });
    expect(await workflows.testClipboard()).toEqual({ success: true, text: '' });
    expect(logged(log, '[Test] Clipboard content:')[0].args).toEqual(['(empty)']);

    const copy = workflows.testSimulateCopy();
    await vi.advanceTimersByTimeAsync(COPY_WAIT_LIMIT_MS);
    expect(await copy).toEqual({ success: true, text: '' });
    expect(logged(log, '[Test] Copied text:')[0].args).toEqual(['(empty)']);

    desk.selection = 'x'.repeat(150);
    desk.copyDelayMs = 200;
    const second = workflows.testSimulateCopy();
    await vi.advanceTimersByTimeAsync(200);
    expect(await second).toEqual({ success: true, text: 'x'.repeat(150) });
    expect(logged(log, '[Test] Copied text:')[1].args).toEqual(['x'.repeat(100)]);

    backEnd.fail('simulate_copy', 'no display');
    expect(await workflows.testSimulateCopy()).toEqual({ success: false, error: 'no display' });
    expect(logged(log, '[Test] Simulate copy failed:')[0]).toMatchObject({ level: 'error', args: ['no display'] });
  });
});

describe('isTerminalApp', () => {
  it.each([
    // As the back end reads them: /proc/PID/comm, the executable's name, or WM_CLASS.
    ['gnome-terminal-server', true],
    ['xterm', true],
    ['XTerm', true],
    ['uxterm', true],
    ['konsole', true],
    ['kgx', true],
    ['ptyxis', true],
    ['xfce4-terminal', true],
    ['mate-terminal', true],
    ['lxterminal', true],
    ['qterminal', true],
    ['terminator', true],
    ['tilix', true],
    ['guake', true],
    ['tilda', true],
    ['yakuake', true],
    ['urxvt', true],
    ['urxvtd', true],
    ['rxvt', true],
    ['st', true],
    ['st-256color', true],
    ['foot', true],
    ['footclient', true],
    ['sakura', true],
    ['terminology', true],
    ['cool-retro-term', true],
    ['kitty', true],
    ['Alacritty', true],
    ['wezterm-gui', true],
    ['WindowsTerminal', true],
    ['PowerShell', true],
    ['mycmdtool', true],
    ['hyperion-editor', true],
    // Short names count only as the whole name.
    ['gedit', false],
    ['firefox-esr', false],
    ['postman', false],
    ['footage-editor', false],
    ['', false],
  ])('%s → %s', (name, expected) => {
    expect(isTerminalApp(name)).toBe(expected);
  });
});

describe('a terminal in front', () => {
  const translated = `EN: ${SELECTION}`;
  // The process name, and the window class; a sandboxed terminal's process id names another
  // process here, and only its class tells what it is.
  const TERMINALS: [string, string[]][] = [
    ['xterm', ['xterm', 'XTerm']],
    ['lxterminal', ['lxterminal', 'Lxterminal']],
    ['gnome-terminal-server', ['gnome-terminal-server', 'Gnome-terminal']],
    ['konsole', ['konsole', 'konsole']],
    ['kthreadd', ['org.codeberg.dnkl.foot', 'foot']],
  ];

  it.each(
    TERMINALS.flatMap(([app, windowClass]) => [
      { app, windowClass, name: 'translate', start: (w: Workflows) => w.translate() },
      { app, windowClass, name: 'popup', start: (w: Workflows) => w.translatePopup() },
      { app, windowClass, name: 'enhance', start: (w: Workflows) => w.enhance() },
    ]),
  )('$app ($windowClass), $name: no Control keystroke reaches it, its selection is taken and the result offered', async (c) => {
    const s = setup({ desktop: { targetApp: c.app, windowClass: c.windowClass } });
    const done = c.start(s.workflows);
    await settle();
    await done;
    expect(s.desk.terminalGot).toEqual([]);
    expect(s.backEnd.commands()).not.toContain('simulate_copy');
    expect(s.backEnd.commands()).not.toContain('simulate_paste');
    expect(s.engine.requests[0].text).toBe(SELECTION);
    expect(s.run.errors).toEqual([]);
    if (c.name === 'popup') {
      expect(s.desk.pasted).toEqual([]);
      expect(s.desk.clipboard).toBe(translated);
    } else {
      expect(s.desk.pasted).toEqual([c.name === 'enhance' ? `Clear prompt: ${SELECTION}` : translated]);
    }
  });

  it.each([
    { name: 'nothing selected', arrange: (s: Setup) => (s.desk.selection = null), error: 'No text selected' },
    { name: 'white space selected', arrange: (s: Setup) => (s.desk.selection = ' \n '), error: 'No text selected' },
    { name: 'engine failure', arrange: (s: Setup) => (s.engine.failWith = 'Invalid API key'), error: 'Invalid API key' },
    {
      name: 'Shift+Insert refused',
      arrange: (s: Setup) => s.backEnd.fail('simulate_terminal_replace', 'no display'),
      error: 'Terminal replace failed: no display',
    },
    {
      name: 'primary selection not taken',
      arrange: (s: Setup) => s.backEnd.fail(`${CLIP}write_primary`, 'denied'),
      error: 'Terminal replace failed: the text could not be offered for pasting',
    },
    {
      name: 'selection unreadable',
      arrange: (s: Setup) => s.backEnd.fail(`${CLIP}read_foreground_selection`, 'owner did not answer'),
      error: 'No text selected',
    },
  ])('$name: fails without a signal and without pasting', async (c) => {
    const s = setup({ desktop: { targetApp: 'xterm', clipboard: 'what the user copied' } });
    c.arrange(s);
    const done = s.workflows.translate();
    await settle();
    await done;
    expect(s.run.errors).toEqual([c.error]);
    expect(s.desk.terminalGot).toEqual([]);
    expect(s.desk.pasted).toEqual([]);
    expect(s.backEnd.commands().filter((cmd) => cmd.startsWith('simulate_') && cmd !== 'simulate_terminal_replace')).toEqual([]);
    if (c.error === 'No text selected') {
      // The user's clipboard is left exactly as it was.
      expect(s.desk.clipboard).toBe('what the user copied');
      expect(s.backEnd.commands()).not.toContain(`${CLIP}write_text`);
      expect(s.desk.primary).toBeNull();
    }
  });
});

describe('the window the text came from', () => {
  const translated = `EN: ${SELECTION}`;
  const OLD = 'what the user copied before';

  it.each([
    { name: 'an editor', targetApp: 'gedit', restoreClipboard: false },
    { name: 'an editor, clipboard to be given back', targetApp: 'gedit', restoreClipboard: true },
    { name: 'a terminal', targetApp: 'kitty', restoreClipboard: false },
    { name: 'a terminal, clipboard to be given back', targetApp: 'kitty', restoreClipboard: true },
  ])('focus moved away from $name during the request: nothing pasted, the translation stays on the clipboard', async (c) => {
    const s = setup({ settings: { restoreClipboard: c.restoreClipboard }, desktop: { targetApp: c.targetApp, clipboard: OLD } });
    s.engine.held = true;
    const done = s.workflows.translate();
    await settle();
    s.desk.focusedWindow = 'x11:0x2200003';
    s.engine.release();
    await settle();
    await done;

    expect(s.desk.pasted).toEqual([]);
    expect(s.backEnd.commands()).not.toContain('simulate_paste');
    expect(s.backEnd.commands()).not.toContain('simulate_terminal_replace');
    expect(s.desk.clipboard).toBe(translated);
    expect(s.run.errors).toEqual(['The translation is on the clipboard: the window changed']);
    expect(s.desk.sounds).toEqual(['start', 'error']);
    // Still there once the run has ended: it is not given back.
    await vi.advanceTimersByTimeAsync(3000);
    expect(s.desk.clipboard).toBe(translated);
  });

  it.each([
    { name: 'the same window still in front', later: 'x11:0x1a00007', pasted: [translated] },
    { name: 'a session that names no window', first: null, later: null, pasted: [translated] },
    { name: 'the first lookup failing', first: 'fail', later: 'x11:0x2200003', pasted: [translated] },
    { name: 'the lookup before the paste failing', later: 'fail', pasted: [] },
  ])('$name', async (c) => {
    const s = setup();
    if (c.first === 'fail') s.backEnd.fail('get_focused_window', 'no display');
    else if (c.first !== undefined) s.desk.focusedWindow = c.first;
    s.engine.held = true;
    const done = s.workflows.translate();
    await settle();
    s.backEnd.heal('get_focused_window');
    if (c.later === 'fail') s.backEnd.fail('get_focused_window', 'no display');
    else s.desk.focusedWindow = c.later;
    s.engine.release();
    await settle();
    await done;
    expect(s.desk.pasted).toEqual(c.pasted);
    expect(s.run.errors).toEqual(c.pasted.length ? [] : ['The translation is on the clipboard: the window changed']);
  });
});

describe('telling the user why a run failed', () => {
  it.each([
    { name: 'the service fails', arrange: (s: Setup) => (s.engine.failWith = '429 Rate limit reached'), body: '429 Rate limit reached' },
    { name: 'nothing is selected', arrange: (s: Setup) => (s.desk.selection = null), body: 'No text selected' },
    { name: 'the paste keystroke is refused', arrange: (s: Setup) => s.backEnd.fail('simulate_paste', 'no display'), body: 'Paste failed: no display' },
  ])('$name: one notification with the reason, while the run state is already reset', async (c) => {
    const s = setup();
    c.arrange(s);
    const done = s.workflows.translate();
    await settle(COPY_WAIT_LIMIT_MS);
    await done;
    expect(s.desk.notices).toEqual([{ title: 'Verbastra: the translation failed', body: c.body }]);
    expect(s.state.run.value.error).toBeNull();
  });

  it('the switch off: no notification', async () => {
    const s = setup({ settings: { notifyOnFailure: false } });
    s.engine.failWith = '429 Rate limit reached';
    const done = s.workflows.enhance();
    await settle();
    await done;
    expect(s.run.errors).toEqual(['429 Rate limit reached']);
    expect(s.backEnd.commands()).not.toContain('plugin:notification|notify');
  });

  it('a notification service that does not answer leaves the run as it was, with a warning', async () => {
    const s = setup();
    s.engine.failWith = '429 Rate limit reached';
    s.backEnd.fail('plugin:notification|notify', 'no notification service answers');
    const done = s.workflows.translate();
    await settle();
    await done;
    expect(s.desk.sounds).toEqual(['start', 'error']);
    expect(logged(s.log, '[Translate] Could not show the failure notification:')[0].args).toEqual(['no notification service answers']);
    expect(s.state.run.value).toMatchObject({ isTranslating: false, abortController: null });
  });
});

describe('restoring the clipboard after a replacement', () => {
  const OLD = 'what the user copied before';
  const translated = `EN: ${SELECTION}`;

  function restoring(desktop: Partial<Desktop> = {}) {
    return setup({ settings: { restoreClipboard: true }, desktop: { clipboard: OLD, fetchDelayMs: 30, ...desktop } });
  }

  it.each([
    { name: 'translate', start: (w: Workflows) => w.translate(), pasted: translated },
    { name: 'enhance', start: (w: Workflows) => w.enhance(), pasted: `Clear prompt: ${SELECTION}` },
  ])('$name: the target gets the result, then the clipboard gets its old text back', async (c) => {
    const s = restoring();
    const done = c.start(s.workflows);
    await settle();
    await done;
    expect(s.desk.pasted).toEqual([c.pasted]);
    expect(s.desk.clipboard).toBe(OLD);
    // Listening for the fetch starts before the paste keystroke.
    const cmds = s.backEnd.commands();
    expect(cmds.indexOf(`${CLIP}await_fetch`)).toBeLessThan(cmds.indexOf('simulate_paste'));
    expect(s.backEnd.calls.find((call) => call.cmd === `${CLIP}await_fetch`)?.args).toEqual({ selection: 'clipboard', timeoutMs: 2000 });
    expect(logged(s.log, '[Translate] Clipboard restored after the paste:').concat(logged(s.log, '[Enhance] Clipboard restored after the paste:'))[0].args).toEqual(['fetched']);
    expect(s.run.statuses).toEqual(['idle', 'copying', 'translating', 'pasting', 'done']);
  });

  it('waits up to 2 s for a target that never fetches, then restores anyway', async () => {
    const s = restoring({ fetchDelayMs: null });
    const done = s.workflows.translate();
    await vi.advanceTimersByTimeAsync(600 + 1000);
    expect(s.backEnd.commands()).toContain('simulate_paste');
    expect(s.desk.clipboard).toBe(translated);
    expect(s.state.run.value.translationStatus).toBe('pasting');
    await vi.advanceTimersByTimeAsync(1500);
    await done;
    expect(s.desk.clipboard).toBe(OLD);
    expect(logged(s.log, '[Translate] Clipboard restored after the paste:')[0].args).toEqual(['timeout']);
  });

  it('leaves a newer copy of another program alone', async () => {
    const s = restoring({ fetchDelayMs: null });
    const done = s.workflows.translate();
    await vi.advanceTimersByTimeAsync(700);
    s.desk.takeClipboard('copied by the user meanwhile');
    await settle();
    await done;
    expect(s.desk.clipboard).toBe('copied by the user meanwhile');
    expect(logged(s.log, '[Translate] Clipboard taken by another program, not restored')).toHaveLength(1);
  });

  it('an empty clipboard before the run is empty again after it', async () => {
    const s = restoring({ clipboard: '' });
    const done = s.workflows.translate();
    await settle();
    await done;
    expect(s.desk.pasted).toEqual([translated]);
    expect(s.desk.clipboard).toBe('');
    expect(s.backEnd.commands().at(-1)).not.toBe(`${CLIP}write_text`);
    expect(s.backEnd.commands()).toContain(`${CLIP}clear`);
  });

  it.each([
    { name: 'the engine fails', arrange: (s: Setup) => (s.engine.failWith = 'Invalid API key') },
    { name: 'the paste is refused', arrange: (s: Setup) => s.backEnd.fail('simulate_paste', 'no display') },
    {
      name: 'the run is cancelled',
      arrange: (s: Setup) => {
        s.engine.failWith = new RunCancelled('Translation cancelled');
      },
    },
  ])('a run that ends without a paste because $name gives the clipboard back at once', async (c) => {
    const s = restoring();
    c.arrange(s);
    const done = s.workflows.translate();
    await settle();
    await done;
    expect(s.desk.pasted).toEqual([]);
    expect(s.desk.clipboard).toBe(OLD);
  });

  it('nothing selected: the clipboard is not even rewritten', async () => {
    const s = restoring({ selection: null });
    const done = s.workflows.translate();
    await settle(COPY_WAIT_LIMIT_MS);
    await done;
    expect(s.run.errors).toEqual(['No text selected']);
    expect(s.desk.clipboard).toBe(OLD);
    expect(s.backEnd.commands()).not.toContain(`${CLIP}write_text`);
    expect(s.backEnd.commands()).not.toContain(`${CLIP}clear`);
  });

  it('a popup run leaves the result on the clipboard', async () => {
    const s = restoring();
    const done = s.workflows.translatePopup();
    await settle();
    await done;
    expect(s.desk.clipboard).toBe(translated);
    expect(s.backEnd.commands()).not.toContain(`${CLIP}await_fetch`);
  });

  it('a terminal run never touches the clipboard: it pastes through the primary selection', async () => {
    const s = restoring({ targetApp: 'xterm' });
    const done = s.workflows.translate();
    await settle();
    await done;
    expect(s.desk.pasted).toEqual([translated]);
    expect(s.desk.clipboard).toBe(OLD);
    expect(s.backEnd.commands().filter((cmd) => cmd.startsWith(CLIP))).toEqual([
      `${CLIP}read_foreground_selection`,
      `${CLIP}write_primary`,
    ]);
    expect(s.desk.terminalGot).toEqual([]);
  });

  it('with the setting off the clipboard keeps the result and nothing waits for the fetch', async () => {
    const s = setup({ desktop: { clipboard: OLD } });
    const done = s.workflows.translate();
    await settle();
    await done;
    expect(s.desk.clipboard).toBe(translated);
    expect(s.backEnd.commands()).not.toContain(`${CLIP}await_fetch`);
    expect(s.backEnd.commands().filter((cmd) => cmd === `${CLIP}read_text`)).toHaveLength(1);
  });
});

describe('ClipboardAccess', () => {
  it('turns failures into "" and false, with a log line', async () => {
    const backEnd = new FakeBackEnd();
    previousTransport = setTransport(backEnd);
    const log = captureConsole();
    backEnd.fail(`${CLIP}read_text`, 'no owner');
    backEnd.fail(`${CLIP}write_text`, 'denied');
    const clipboard = new ClipboardAccess();
    expect(await clipboard.read()).toBe('');
    expect(await clipboard.write('x')).toBe(false);
    expect(log.lines).toEqual([
      { level: 'error', text: 'Failed to read clipboard:', args: ['no owner'] },
      { level: 'error', text: 'Failed to write clipboard:', args: ['denied'] },
    ]);
  });
});
