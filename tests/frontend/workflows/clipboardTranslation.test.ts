// The settings window's translation of the clipboard, and the last result copied again.
import { describe, expect, it } from 'vitest';
import { CLIP, SELECTION, settle, setup, setUpRunTests } from './runHarness';

setUpRunTests();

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

describe('copyResult', () => {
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
});
