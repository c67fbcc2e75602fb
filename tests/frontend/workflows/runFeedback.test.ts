// What the user sees and hears of a run besides its result: the loading window and Escape, and
// the notification that says why a run failed.
import { describe, expect, it, vi } from 'vitest';
import { listen } from '../../../frontend/src/bridge/event';
import { COPY_WAIT_LIMIT_MS } from '../../../frontend/src/workflows/capture';
import { SELECTION, loadingStatuses, logged, settle, setup, setUpRunTests, type Setup } from './runHarness';

setUpRunTests();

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
