// The settings window's checks: a request with the key, the clipboard read, a copy keystroke.
import { describe, expect, it, vi } from 'vitest';
import { COPY_WAIT_LIMIT_MS } from '../../../frontend/src/workflows/capture';
import { logged, setup, setUpRunTests } from './runHarness';

setUpRunTests();

describe('self-tests', () => {
  it('testApiKey reports the result, the engine error, or a missing key', async () => {
    const { engine, workflows, state } = setup();
    expect(await workflows.testApiKey()).toEqual({ success: true, result: 'EN: Hello' });
    expect(engine.requests[0]).toMatchObject({ text: 'Hello', sourceLang: 'en', targetLang: 'id' });
    expect(engine.requests[0].signal).toBeUndefined();
    engine.failWith = 'Invalid API key';
    expect(await workflows.testApiKey()).toEqual({ success: false, error: 'Invalid API key' });
    state.setProvider('groq');
    expect(await workflows.testApiKey()).toEqual({ success: false, error: 'No API key' });
  });

  it('testClipboard and testSimulateCopy report the text, or "(empty)" in the log', async () => {
    const { backEnd, log, workflows, desk } = setup({ desktop: { clipboard: '', selection: null } });
    expect(await workflows.testClipboard()).toEqual({ success: true, text: '' });
    expect(logged(log, '[Test] Clipboard content:')[0].args).toEqual(['(empty)']);

    const copy = workflows.testSimulateCopy();
    await vi.advanceTimersByTimeAsync(COPY_WAIT_LIMIT_MS);
    expect(await copy).toEqual({ success: true, text: '' });
    expect(logged(log, '[Test] Copied text:')[0].args).toEqual(['(empty)']);

    desk.selection = 'x'.repeat(150);
    desk.copyDelayMs = 200;
    const second = workflows.testSimulateCopy();
    await vi.advanceTimersByTimeAsync(200);
    expect(await second).toEqual({ success: true, text: 'x'.repeat(150) });
    expect(logged(log, '[Test] Copied text:')[1].args).toEqual(['x'.repeat(100)]);

    backEnd.fail('simulate_copy', 'no display');
    expect(await workflows.testSimulateCopy()).toEqual({ success: false, error: 'no display' });
    expect(logged(log, '[Test] Simulate copy failed:')[0]).toMatchObject({ level: 'error', args: ['no display'] });
  });
});
