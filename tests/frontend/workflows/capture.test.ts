// Capturing the selection with the copy keystroke: the wait for the application to take the
// clipboard, and the keystroke a window the session cannot name gets.
import { describe, expect, it, vi } from 'vitest';
import { COPY_SETTLE_UNWATCHED_MS, COPY_WAIT_LIMIT_MS } from '../../../frontend/src/workflows/capture';
import { CLIP, SELECTION, settle, setup, setUpRunTests } from './runHarness';

setUpRunTests();

describe('the copy keystroke', () => {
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
