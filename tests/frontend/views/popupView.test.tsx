import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emit } from '../../../frontend/src/bridge/event';
import { setTransport, type Transport } from '../../../frontend/src/bridge/transport';
import { AppState, type TranslationRecord } from '../../../frontend/src/state/appState';
import { PopupView } from '../../../frontend/src/views/popup/PopupView';
import { Workflows } from '../../../frontend/src/workflows/workflows';
import { FakeBackEnd, captureConsole } from '../state/fakes';
import { installDesktop } from '../workflows/fakeDesktop';

let previousTransport: Transport;

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  setTransport(previousTransport);
});

async function showPopup() {
  const backEnd = new FakeBackEnd();
  previousTransport = setTransport(backEnd);
  const desk = installDesktop(backEnd);
  const log = captureConsole();
  const state = new AppState();
  render(<PopupView state={state} workflows={new Workflows(state)} />);
  await vi.advanceTimersByTimeAsync(0);
  return { backEnd, desk, log };
}

const RECORD: TranslationRecord = {
  original: 'Guten Morgen',
  translated: 'Good morning',
  sourceLang: 'de',
  targetLang: 'en',
};

const copyButton = () => screen.getByRole('button', { name: /Copy Result|Copied!/ });
const header = () => screen.getByRole('banner').textContent;
const body = () => screen.getByRole('main').querySelector('.popup-body')!.textContent;

describe('PopupView', () => {
  it.each([
    {
      name: 'a record before 3 s replaces the waiting state',
      at: 1000,
      record: RECORD,
      header: 'German → English',
      regions: { Original: 'Guten Morgen', Translated: 'Good morning' },
    },
    {
      name: '"auto" is named Auto-detect, an unknown code stands for itself',
      at: 1000,
      record: { ...RECORD, sourceLang: 'auto', targetLang: 'tlh' },
      header: 'Auto-detect → tlh',
      regions: { Original: 'Guten Morgen', Translated: 'Good morning' },
    },
    {
      name: 'a record after the wait replaces the empty state',
      at: 5000,
      record: { ...RECORD, original: 'erste Zeile\nzweite Zeile', translated: 'first line\nsecond line' },
      header: 'German → English',
      regions: { Original: 'erste Zeile\nzweite Zeile', Translated: 'first line\nsecond line' },
    },
  ])('$name', async (c) => {
    const { log } = await showPopup();
    expect(body()).toBe('Loading...');
    expect(header()).toBe('Auto → English');
    expect((copyButton() as HTMLButtonElement).disabled).toBe(true);

    await vi.advanceTimersByTimeAsync(c.at);
    await emit('translation-result', c.record);
    await vi.advanceTimersByTimeAsync(0);
    expect(header()).toBe(c.header);
    for (const [caption, text] of Object.entries(c.regions)) {
      // Each box is a region named by its caption, its text whole in one paragraph.
      const region = screen.getByRole('region', { name: caption });
      expect(region.querySelectorAll('p')).toHaveLength(1);
      expect(region.textContent).toBe(text);
    }
    expect((copyButton() as HTMLButtonElement).disabled).toBe(false);
    expect(log.lines).toContainEqual({ level: 'info', text: '[Popup] Received translation:', args: [c.record] });
  });

  it('waits 3 s, then says there is no data; later records replace each other', async () => {
    await showPopup();
    await vi.advanceTimersByTimeAsync(2999);
    expect(body()).toBe('Loading...');
    await vi.advanceTimersByTimeAsync(1);
    expect(body()).toBe('No translation data');

    await emit('translation-result', RECORD);
    await emit('translation-result', { ...RECORD, translated: 'Morning!' });
    await vi.advanceTimersByTimeAsync(0);
    expect(screen.getByRole('region', { name: 'Translated' }).textContent).toBe('Morning!');
  });

  it('asks for the record once it listens', async () => {
    const { backEnd } = await showPopup();
    const events = backEnd.calls.filter((c) => c.cmd === 'plugin:event|listen' || c.cmd === 'plugin:event|emit');
    expect(events.map((c) => [c.cmd, c.args.event])).toEqual([
      ['plugin:event|listen', 'translation-result'],
      ['plugin:event|emit', 'popup-ready'],
    ]);
  });

  it('copies the translation; a second press within 1500 ms copies again and "Copied!" ends 1500 ms after the first', async () => {
    const { desk, backEnd } = await showPopup();
    await emit('translation-result', RECORD);
    await vi.advanceTimersByTimeAsync(0);

    fireEvent.click(copyButton());
    await vi.advanceTimersByTimeAsync(0);
    expect(desk.clipboard).toBe('Good morning');
    expect(copyButton().textContent).toBe('Copied!');

    desk.clipboard = 'something else';
    await vi.advanceTimersByTimeAsync(1000);
    fireEvent.click(copyButton());
    await vi.advanceTimersByTimeAsync(0);
    expect(desk.clipboard).toBe('Good morning');
    expect(backEnd.commands('plugin:clipboard-manager|write_text')).toHaveLength(2);

    await vi.advanceTimersByTimeAsync(499);
    expect(copyButton().textContent).toBe('Copied!');
    await vi.advanceTimersByTimeAsync(1);
    expect(copyButton().textContent).toBe('Copy Result');
  });

  it('a failed copy does not claim "Copied!"; an empty translation copies nothing', async () => {
    const { backEnd } = await showPopup();
    backEnd.fail('plugin:clipboard-manager|write_text', 'no clipboard owner');
    await emit('translation-result', RECORD);
    await vi.advanceTimersByTimeAsync(0);
    fireEvent.click(copyButton());
    await vi.advanceTimersByTimeAsync(0);
    expect(copyButton().textContent).toBe('Copy Result');

    backEnd.heal('plugin:clipboard-manager|write_text');
    await emit('translation-result', { ...RECORD, translated: '' });
    await vi.advanceTimersByTimeAsync(0);
    fireEvent.click(copyButton());
    await vi.advanceTimersByTimeAsync(0);
    expect(backEnd.commands('plugin:clipboard-manager|write_text')).toHaveLength(1);
    expect(copyButton().textContent).toBe('Copy Result');
  });

  it('"Close" hides the window and keeps the record; Escape does nothing', async () => {
    const { desk, backEnd } = await showPopup();
    await emit('translation-result', RECORD);
    await vi.advanceTimersByTimeAsync(0);
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await vi.advanceTimersByTimeAsync(0);
    expect(desk.windows).toEqual(['hide_popup']);
    expect(backEnd.commands('plugin:event|emit')).toEqual(['plugin:event|emit', 'plugin:event|emit']);
    expect(screen.getByRole('region', { name: 'Original' }).textContent).toBe('Guten Morgen');
  });
});
