// The runs on the selection (replace, popup, enhance) from the shortcut to their end, on the fake
// desktop: the steps in order, what cannot start, what fails, and what a cancel leaves.
import { describe, expect, it, vi } from 'vitest';
import { RunCancelled } from '../../../frontend/src/errors';
import { COPY_WAIT_LIMIT_MS } from '../../../frontend/src/workflows/capture';
import type { Workflows } from '../../../frontend/src/workflows/workflows';
import { SELECTION, CLIP, desktopCommands, loadingStatuses, logged, settle, setup, setUpRunTests, type Setup } from './runHarness';

setUpRunTests();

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
