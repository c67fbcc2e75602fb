import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emit } from '../../../frontend/src/bridge/event';
import { setTransport, type Transport } from '../../../frontend/src/bridge/transport';
import { AppState } from '../../../frontend/src/state/appState';
import { LoadingView } from '../../../frontend/src/views/loading/LoadingView';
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

async function showLoading(sessionKind: 'X11' | 'Wayland' | 'refused' = 'X11') {
  const backEnd = new FakeBackEnd();
  previousTransport = setTransport(backEnd);
  const desk = installDesktop(backEnd, sessionKind === 'refused' ? {} : { sessionKind });
  if (sessionKind === 'refused') backEnd.fail('get_session_info', 'unknown command');
  const console = captureConsole();
  const state = new AppState();
  render(<LoadingView state={state} workflows={new Workflows(state)} />);
  await vi.advanceTimersByTimeAsync(0);
  const cancels = () => desk.events.filter((e) => e.event === 'translation-cancel').length;
  return { desk, cancels, console };
}

async function status(payload: unknown): Promise<void> {
  await emit('loading-status', payload);
  await vi.advanceTimersByTimeAsync(0);
}

const panel = () => screen.getByRole('main').textContent;
const label = () => screen.getByRole('main').querySelector('.loading-label')!.textContent;
const count = () => screen.getByRole('main').querySelector('.loading-count')?.textContent ?? null;
const cancelButton = () => screen.queryByRole('button', { name: 'Cancel (Esc)' });

describe('LoadingView', () => {
  it('cycles the dots every 250 ms, none to three and back', async () => {
    await showLoading();
    const labels: string[] = [];
    for (let step = 0; step < 6; step++) {
      labels.push(label()!);
      await vi.advanceTimersByTimeAsync(250);
    }
    expect(labels).toEqual(['Translating', 'Translating.', 'Translating..', 'Translating...', 'Translating', 'Translating.']);
  });

  it('counts whole seconds only while loading, and offers to cancel from the second second', async () => {
    await showLoading();
    await vi.advanceTimersByTimeAsync(999);
    expect(count()).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(count()).toBe('1s');
    expect(cancelButton()).toBeNull();
    await vi.advanceTimersByTimeAsync(1000);
    expect(count()).toBe('2s');
    expect(cancelButton()).not.toBeNull();

    await status({ status: 'done' });
    await vi.advanceTimersByTimeAsync(5000);
    expect(panel()).toBe('✓Done!');
    expect(cancelButton()).toBeNull();

    // A new run starts the count afresh, 1000 ms after its start.
    await vi.advanceTimersByTimeAsync(600);
    await status({ status: 'loading', isEnhancing: false });
    expect(count()).toBeNull();
    expect(cancelButton()).toBeNull();
    await vi.advanceTimersByTimeAsync(999);
    expect(count()).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(count()).toBe('1s');
  });

  // Three seconds into a run, then the status arrives.
  it.each([
    { name: '"done" shows a tick', payload: { status: 'done' }, text: '✓Done!', spinner: false },
    { name: '"error" shows a cross', payload: { status: 'error' }, text: '✗Error', spinner: false },
    { name: 'an enhancement says so and counts afresh', payload: { status: 'loading', isEnhancing: true }, text: 'Enhancing', spinner: true },
    { name: 'any other status counts afresh', payload: { status: 'copying' }, text: 'Translating', spinner: true },
    { name: 'no payload counts afresh', payload: null, text: 'Translating', spinner: true },
  ])('$name', async (c) => {
    await showLoading();
    await vi.advanceTimersByTimeAsync(3000);
    expect(count()).toBe('3s');
    await status(c.payload);
    // At 3000 ms the dots are back to none.
    expect(panel()).toBe(c.text);
    expect(screen.getByRole('main').querySelector('.loading-spinner') !== null).toBe(c.spinner);
    expect(cancelButton()).toBeNull();
  });

  it('keeps "Enhancing" until a status says otherwise', async () => {
    await showLoading();
    await status({ status: 'loading', isEnhancing: true });
    await status({ status: 'error' });
    await status({ status: 'loading' });
    expect(panel()).toBe('Enhancing');
    await status({ status: 'loading', isEnhancing: false });
    expect(panel()).toBe('Translating');
  });

  // A Wayland session gives no program Escape, and this window never has the keyboard.
  it.each([
    { session: 'X11', name: 'Cancel (Esc)', logged: [] },
    { session: 'Wayland', name: 'Cancel', logged: [] },
    { session: 'refused', name: 'Cancel', logged: ['[App] Could not ask which session this is:'] },
  ] as const)('names Escape on its cancel control only where a run takes it: $session', async (c) => {
    const { console } = await showLoading(c.session);
    await vi.advanceTimersByTimeAsync(2000);
    expect(screen.getByRole('button').textContent).toBe(c.name);
    expect(console.lines.filter((l) => l.level === 'error').map((l) => l.text)).toEqual(c.logged);
  });

  it('Escape and the button ask every window to cancel, only while loading', async () => {
    const { cancels } = await showLoading();
    await vi.advanceTimersByTimeAsync(2000);
    fireEvent.click(cancelButton()!);
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.keyDown(window, { key: 'Enter' });
    await vi.advanceTimersByTimeAsync(0);
    expect(cancels()).toBe(2);

    for (const phase of ['done', 'error']) {
      await status({ status: phase });
      fireEvent.keyDown(window, { key: 'Escape' });
      await vi.advanceTimersByTimeAsync(0);
      expect(cancels()).toBe(2);
    }
  });
});
