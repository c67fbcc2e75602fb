import { describe, expect, it } from 'vitest';
import { ClipboardAccess } from '../../../frontend/src/workflows/clipboardAccess';
import { FakeBackEnd, captureConsole } from '../state/fakes';
import { CLIP, installBackEnd, setUpRunTests } from './runHarness';

setUpRunTests();

describe('ClipboardAccess', () => {
  it('turns failures into "" and false, with a log line', async () => {
    const backEnd = new FakeBackEnd();
    installBackEnd(backEnd);
    const log = captureConsole();
    backEnd.fail(`${CLIP}read_text`, 'no owner');
    backEnd.fail(`${CLIP}write_text`, 'denied');
    const clipboard = new ClipboardAccess();
    expect(await clipboard.read()).toBe('');
    expect(await clipboard.write('x')).toBe(false);
    expect(log.lines).toEqual([
      { level: 'error', text: 'Failed to read clipboard:', args: ['no owner'] },
      { level: 'error', text: 'Failed to write clipboard:', args: ['denied'] },
    ]);
  });
});
