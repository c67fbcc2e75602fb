// A popup run whose answer streams, from the shortcut to the popup window's page: the popup opens
// with the original at once, follows the answer as it arrives, and keeps what arrived when the
// answer breaks off or is cancelled. The engine is scripted piece by piece; the run and the popup
// page talk through the fake back end's events, as two windows do.
import { cleanup, render, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type Transport } from '../../../frontend/src/bridge/transport';
import { RunCancelled } from '../../../frontend/src/errors';
import type { EnhanceRequest, TranslationRequest, TranslationResult } from '../../../frontend/src/engine/translate';
import { AppState, type Settings } from '../../../frontend/src/state/appState';
import { PopupView } from '../../../frontend/src/views/popup/PopupView';
import type { PopupRecord } from '../../../frontend/src/workflows/events';
import type { WorkflowEngine } from '../../../frontend/src/workflows/runContext';
import { CANCELLED } from '../../../frontend/src/workflows/runMessages';
import { Workflows } from '../../../frontend/src/workflows/workflows';
import { FakeBackEnd, captureConsole } from '../state/fakes';
import { installDesktop, recordRun, type Desktop } from './fakeDesktop';

const SELECTION = 'Selamat pagi, teman';

/** Answers piece by piece as the test says; a fired signal ends the call as the engine does. */
class StreamingEngine implements WorkflowEngine {
  readonly requests: TranslationRequest[] = [];
  private settle: { resolve: (r: TranslationResult) => void; reject: (e: Error) => void } | null = null;

  translateText = (request: TranslationRequest) => {
    this.requests.push(request);
    return new Promise<TranslationResult>((resolve, reject) => {
      this.settle = { resolve, reject };
      request.signal?.addEventListener('abort', () => reject(new RunCancelled('Translation cancelled')));
    });
  };

  enhanceText = (_request: EnhanceRequest): Promise<TranslationResult> => Promise.reject(new Error('not in these tests'));

  get request(): TranslationRequest {
    return this.requests[this.requests.length - 1];
  }

  send(textSoFar: string): void {
    this.request.onText?.(textSoFar);
  }

  finish(text: string): void {
    this.settle?.resolve({ translatedText: text });
  }

  breakOff(message: string): void {
    this.settle?.reject(new Error(message));
  }
}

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

function setup(settings: Partial<Settings> = {}) {
  const backEnd = new FakeBackEnd();
  previousTransport = setTransport(backEnd);
  const desk = installDesktop(backEnd, { selection: SELECTION });
  const log = captureConsole();
  const state = new AppState();
  state.settings.value = {
    ...state.settings.value,
    provider: 'groq',
    apiKeys: { ...state.settings.value.apiKeys, groq: 'k' },
    ...settings,
  };
  const engine = new StreamingEngine();
  const workflows = new Workflows(state, { engine });
  const run = recordRun(state);
  return { backEnd, desk, log, state, engine, workflows, run };
}

/** The popup window's page, listening before the run starts (its window exists, hidden). */
async function popupPage() {
  const state = new AppState();
  render(<PopupView state={state} workflows={new Workflows(state)} />);
  await vi.advanceTimersByTimeAsync(0);
}

function records(desk: Desktop): PopupRecord[] {
  return desk.events.filter((e) => e.event === 'translation-result').map((e) => e.payload as PopupRecord);
}

const translatedBox = () => within(screen.getByRole('region', { name: 'Translated' }));
const copyButton = () => screen.getByRole('button', { name: /Copy Result|Copied!/ }) as HTMLButtonElement;

async function advanceUntil(condition: () => boolean, stepMs = 10, limitMs = 10_000): Promise<void> {
  for (let waited = 0; !condition(); waited += stepMs) {
    if (waited > limitMs) throw new Error('condition not reached');
    await vi.advanceTimersByTimeAsync(stepMs);
  }
}

/** Starts a popup run and waits until its request is under way; `done` settles when the run ends. */
async function startRun(s: ReturnType<typeof setup>): Promise<{ done: Promise<void> }> {
  const done = s.workflows.translatePopup();
  await advanceUntil(() => s.engine.requests.length === 1);
  await vi.advanceTimersByTimeAsync(0);
  return { done };
}

describe('a popup run whose answer streams', () => {
  it('opens the popup with the original at once, follows the answer in order, and copies only the whole answer', async () => {
    const s = setup();
    await popupPage();
    const { done } = await startRun(s);

    // The popup is up before any of the answer: original, and the waiting state for the rest.
    expect(s.desk.windows).toContain('show_popup');
    expect(screen.getByRole('region', { name: 'Original' }).textContent).toBe(SELECTION);
    expect(translatedBox().getByText('Translating...')).toBeTruthy();
    expect(copyButton().disabled).toBe(true);

    for (const textSoFar of ['Good', 'Good morning', 'Good morning,']) {
      s.engine.send(textSoFar);
      await vi.advanceTimersByTimeAsync(0);
      expect(screen.getByRole('region', { name: 'Translated' }).textContent).toBe(textSoFar);
      expect(copyButton().disabled).toBe(true);
    }
    s.engine.finish('Good morning, friend');
    await advanceUntil(() => s.state.run.value.translationStatus === 'done');
    await done;
    await vi.advanceTimersByTimeAsync(0);

    expect(screen.getByRole('region', { name: 'Translated' }).textContent).toBe('Good morning, friend');
    expect(screen.getByRole('region', { name: 'Translated' }).getAttribute('aria-busy')).toBe('false');
    expect(copyButton().disabled).toBe(false);
    // Every record is of one run, the answer growing in order, the last one complete.
    const sent = records(s.desk);
    expect(sent.map((r) => [r.translated, r.phase])).toEqual([
      ['', 'arriving'],
      ['Good', 'arriving'],
      ['Good morning', 'arriving'],
      ['Good morning,', 'arriving'],
      ['Good morning, friend', undefined],
    ]);
    expect(new Set(sent.map((r) => r.run)).size).toBe(1);
    expect(sent[0].run).toEqual(expect.any(String));
    // The whole answer, and only it, goes on the clipboard and into the run's record.
    expect(s.desk.clipboard).toBe('Good morning, friend');
    expect(s.state.run.value.currentTranslation).toMatchObject({ original: SELECTION, translated: 'Good morning, friend' });
    expect(s.desk.sounds).toEqual(['start', 'success']);
    expect(s.run.errors).toEqual([]);
    // The loading window stays for the whole answer (Escape cancels until then), then says "done".
    const loading = s.desk.events.filter((e) => e.event === 'loading-status').map((e) => (e.payload as { status: string }).status);
    expect(loading[loading.length - 1]).toBe('done');
    expect(s.desk.windows.indexOf('show_popup')).toBeLessThan(s.desk.windows.lastIndexOf('hide_loading'));
  });

  it('sends the newest text, not every piece, while an earlier one is still on its way', async () => {
    const s = setup();
    const { done } = await startRun(s);
    // The fake back end answers an emit at once; a held one stands for a busy window.
    let releaseEmit!: () => void;
    s.backEnd.on('plugin:event|emit', (args) => {
      s.desk.events.push({ event: args.event as string, payload: args.payload });
      return new Promise<null>((resolve) => (releaseEmit = () => resolve(null)));
    });
    s.engine.send('One');
    s.engine.send('One two');
    s.engine.send('One two three');
    await vi.advanceTimersByTimeAsync(0);
    expect(records(s.desk).map((r) => r.translated)).toEqual(['', 'One']);
    releaseEmit();
    await vi.advanceTimersByTimeAsync(0);
    expect(records(s.desk).map((r) => r.translated)).toEqual(['', 'One', 'One two three']);
    releaseEmit();
    s.engine.finish('One two three four');
    await advanceUntil(() => records(s.desk).length === 4);
    releaseEmit();
    await vi.advanceTimersByTimeAsync(0);
    expect(records(s.desk).map((r) => r.translated)).toEqual(['', 'One', 'One two three', 'One two three four']);
    await vi.advanceTimersByTimeAsync(100);
    releaseEmit();
    await done;
  });

  it.each([
    {
      // What Escape and the loading window's button come to in the page that runs the run.
      name: 'cancelled by the user',
      stop: (s: ReturnType<typeof setup>) => s.state.cancelTranslation(),
      alert: CANCELLED,
      error: CANCELLED,
      notices: 0,
    },
    {
      name: 'broken off by the server',
      stop: (s: ReturnType<typeof setup>) => s.engine.breakOff('The answer broke off: connection lost'),
      alert: 'The answer broke off: connection lost',
      error: 'The answer broke off: connection lost',
      notices: 1,
    },
  ])('when $name, keeps what arrived on show with the reason and ends as an error', async (c) => {
    const s = setup({ notifyOnFailure: true });
    await popupPage();
    s.desk.clipboard = 'the user clipboard';
    const { done } = await startRun(s);
    s.engine.send('Good morning');
    await vi.advanceTimersByTimeAsync(0);

    c.stop(s);
    await advanceUntil(() => s.state.run.value.isTranslating === false);
    await done;
    await vi.advanceTimersByTimeAsync(0);

    expect(screen.getByRole('region', { name: 'Translated' }).textContent).toBe('Good morning');
    expect(screen.getByRole('alert').textContent).toBe(c.alert);
    expect(copyButton().disabled).toBe(true);
    expect(s.engine.request.signal?.aborted).toBe(c.error === CANCELLED);
    expect(s.run.errors).toEqual([c.error]);
    expect(s.desk.notices).toHaveLength(c.notices);
    // Part of an answer never reaches the clipboard.
    expect(s.desk.clipboard).toBe(SELECTION);
    const last = records(s.desk).at(-1)!;
    expect(last).toMatchObject({ translated: 'Good morning', phase: 'failed', error: c.alert });
  });

  it('gives a popup page that starts late the answer as far as it has come', async () => {
    const s = setup();
    // The run creates the window; its page starts listening after the first pieces were sent.
    const { done } = await startRun(s);
    s.engine.send('Good');
    s.engine.send('Good morning');
    await vi.advanceTimersByTimeAsync(0);
    await popupPage();
    await vi.advanceTimersByTimeAsync(0);
    expect(screen.getByRole('region', { name: 'Translated' }).textContent).toBe('Good morning');
    s.engine.finish('Good morning!');
    await done;
    await vi.advanceTimersByTimeAsync(0);
    expect(screen.getByRole('region', { name: 'Translated' }).textContent).toBe('Good morning!');
  });

  it('stops the request when the popup window cannot be shown', async () => {
    const s = setup();
    s.backEnd.fail('show_popup', 'Failed to create window');
    const done = s.workflows.translatePopup();
    await advanceUntil(() => s.state.run.value.isTranslating === false);
    await done;
    expect(s.engine.request.signal?.aborted).toBe(true);
    expect(s.run.errors).toEqual(['Failed to create window']);
  });
});

describe('a popup run of the built-in provider', () => {
  it('asks for no streamed text and shows the popup once the answer is complete', async () => {
    const s = setup({ provider: 'builtin' });
    const done = s.workflows.translatePopup();
    await advanceUntil(() => s.engine.requests.length === 1);
    await vi.advanceTimersByTimeAsync(100);
    expect(s.engine.request.onText).toBeUndefined();
    expect(s.desk.windows).not.toContain('show_popup');
    s.engine.finish('Good morning');
    await advanceUntil(() => s.desk.windows.includes('show_popup'));
    await vi.advanceTimersByTimeAsync(1000);
    await done;
    expect(records(s.desk).map((r) => [r.translated, r.phase, r.run])).toEqual([['Good morning', undefined, undefined]]);
  });
});
