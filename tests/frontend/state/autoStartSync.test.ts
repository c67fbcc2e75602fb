import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppState } from '../../../frontend/src/state/appState';
import { AutoStartSync } from '../../../frontend/src/state/autoStartSync';
import { SettingsSync } from '../../../frontend/src/state/settingsSync';
import { FakeBackEnd, captureConsole, drainMicrotasks, withFakeStore } from './fakes';

let backEnd: FakeBackEnd;
let store: ReturnType<typeof withFakeStore>;
let log: ReturnType<typeof captureConsole>;
let sync: AutoStartSync | undefined;
/** The login entry as the autostart facility keeps it. */
let entry: boolean;

function autostartCalls(): string[] {
  return backEnd.commands('plugin:autostart|');
}

/** A settings page: the sync starts with the page, before its restore has run. */
function startPage(stored?: Record<string, unknown>) {
  if (stored) store.data.set('settings', stored);
  const state = new AppState();
  sync = new AutoStartSync(state);
  return { state, sync, restore: () => new SettingsSync(state).restore() };
}

beforeEach(() => {
  backEnd = new FakeBackEnd().install();
  store = withFakeStore(backEnd);
  log = captureConsole();
  entry = false;
  backEnd
    .on('plugin:autostart|enable', () => {
      entry = true;
      return null;
    })
    .on('plugin:autostart|disable', () => {
      entry = false;
      return null;
    });
});

afterEach(() => {
  sync?.dispose();
  sync = undefined;
  vi.restoreAllMocks();
});

describe('Start at Login', () => {
  it.each([
    [true, 'plugin:autostart|enable'],
    [false, 'plugin:autostart|disable'],
  ])('applies the stored wish %s once, only after the restore', async (autoStart, call) => {
    entry = !autoStart; // the entry and the file disagree, as after the program was moved or reinstalled
    const page = startPage({ autoStart });
    await drainMicrotasks();
    expect(autostartCalls()).toEqual([]); // the defaults before the restore are nobody's wish

    await page.restore();
    await page.sync.settled();
    expect(autostartCalls()).toEqual([call]);
    expect(entry).toBe(autoStart);
  });

  it('follows every change in order, and other settings do not touch the entry', async () => {
    const page = startPage();
    await page.restore();
    page.state.setAutoStart(true);
    page.state.setAutoStart(false);
    page.state.setAutoStart(true);
    page.state.setSoundEnabled(false);
    await page.sync.settled();
    expect(autostartCalls()).toEqual([
      'plugin:autostart|disable', // after the restore: no file, default off
      'plugin:autostart|enable',
      'plugin:autostart|disable',
      'plugin:autostart|enable',
    ]);
    expect(entry).toBe(true);
  });

  it('logs a failure without throwing and applies the next change', async () => {
    const page = startPage({ autoStart: false });
    await page.restore();
    await page.sync.settled();
    backEnd.fail('plugin:autostart|enable', 'Failed to write the autostart entry: read-only');
    page.state.setAutoStart(true);
    await page.sync.settled();
    expect(log.lines).toContainEqual(
      expect.objectContaining({
        level: 'error',
        text: '[Settings] Failed to apply Start at Login:',
        args: ['Failed to write the autostart entry: read-only'],
      }),
    );

    backEnd.heal('plugin:autostart|enable');
    page.state.setAutoStart(false);
    page.state.setAutoStart(true);
    await page.sync.settled();
    expect(entry).toBe(true);
  });

  it('after a failed restore leaves the entry alone until the user changes the setting', async () => {
    backEnd.fail('plugin:store|get', 'the settings file cannot be read');
    entry = true; // the user's entry; the state only holds the default "off"
    const page = startPage();
    await page.restore();
    await page.sync.settled();
    expect(autostartCalls()).toEqual([]);
    expect(entry).toBe(true);

    page.state.setAutoStart(true);
    page.state.setAutoStart(false);
    await page.sync.settled();
    expect(autostartCalls()).toEqual(['plugin:autostart|enable', 'plugin:autostart|disable']);
    expect(entry).toBe(false);
  });
});
