// The clipboard given back its text from before a replacement, once the target has fetched the
// result, or at once when the run ended without a paste.
import { describe, expect, it, vi } from 'vitest';
import { RunCancelled } from '../../../frontend/src/errors';
import { COPY_WAIT_LIMIT_MS } from '../../../frontend/src/workflows/capture';
import type { Workflows } from '../../../frontend/src/workflows/workflows';
import type { Desktop } from './fakeDesktop';
import { CLIP, SELECTION, logged, settle, setup, setUpRunTests, type Setup } from './runHarness';

setUpRunTests();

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
