// The result's way back: the paste once the clipboard is this program's, the popup window given
// its moment, and nothing pasted into a window the user went on to.
import { describe, expect, it, vi } from 'vitest';
import { OWN_CLIPBOARD_LIMIT_MS } from '../../../frontend/src/workflows/delivery';
import { SELECTION, settle, setup, setUpRunTests } from './runHarness';

setUpRunTests();

describe('pasting and the popup', () => {
  it('pastes anyway when the clipboard never names this program the owner within its limit', async () => {
    const { backEnd, desk, workflows } = setup({ desktop: { ownChangeDelayMs: 60_000 } });
    const done = workflows.translate();
    await vi.advanceTimersByTimeAsync(OWN_CLIPBOARD_LIMIT_MS - 1);
    expect(backEnd.commands()).not.toContain('simulate_paste');
    await vi.advanceTimersByTimeAsync(1);
    await done;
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
