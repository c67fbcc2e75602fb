// A run in a terminal: its selection read without a keystroke, the result offered as the primary
// selection and pasted with Shift+Insert.
import { describe, expect, it } from 'vitest';
import type { Workflows } from '../../../frontend/src/workflows/workflows';
import { CLIP, SELECTION, settle, setup, setUpRunTests, type Setup } from './runHarness';

setUpRunTests();

describe('a terminal in front', () => {
  const translated = `EN: ${SELECTION}`;
  // The process name, and the window class; a sandboxed terminal's process id names another
  // process here, and only its class tells what it is.
  const TERMINALS: [string, string[]][] = [
    ['xterm', ['xterm', 'XTerm']],
    ['lxterminal', ['lxterminal', 'Lxterminal']],
    ['gnome-terminal-server', ['gnome-terminal-server', 'Gnome-terminal']],
    ['konsole', ['konsole', 'konsole']],
    ['kthreadd', ['org.codeberg.dnkl.foot', 'foot']],
  ];

  it.each(
    TERMINALS.flatMap(([app, windowClass]) => [
      { app, windowClass, name: 'translate', start: (w: Workflows) => w.translate() },
      { app, windowClass, name: 'popup', start: (w: Workflows) => w.translatePopup() },
      { app, windowClass, name: 'enhance', start: (w: Workflows) => w.enhance() },
    ]),
  )('$app ($windowClass), $name: no Control keystroke reaches it, its selection is taken and the result offered', async (c) => {
    const s = setup({ desktop: { targetApp: c.app, windowClass: c.windowClass } });
    const done = c.start(s.workflows);
    await settle();
    await done;
    expect(s.desk.terminalGot).toEqual([]);
    expect(s.backEnd.commands()).not.toContain('simulate_copy');
    expect(s.backEnd.commands()).not.toContain('simulate_paste');
    expect(s.engine.requests[0].text).toBe(SELECTION);
    expect(s.run.errors).toEqual([]);
    if (c.name === 'popup') {
      expect(s.desk.pasted).toEqual([]);
      expect(s.desk.clipboard).toBe(translated);
    } else {
      expect(s.desk.pasted).toEqual([c.name === 'enhance' ? `Clear prompt: ${SELECTION}` : translated]);
    }
  });

  it.each([
    { name: 'nothing selected', arrange: (s: Setup) => (s.desk.selection = null), error: 'No text selected' },
    { name: 'white space selected', arrange: (s: Setup) => (s.desk.selection = ' \n '), error: 'No text selected' },
    { name: 'engine failure', arrange: (s: Setup) => (s.engine.failWith = 'Invalid API key'), error: 'Invalid API key' },
    {
      name: 'Shift+Insert refused',
      arrange: (s: Setup) => s.backEnd.fail('simulate_terminal_replace', 'no display'),
      error: 'Terminal replace failed: no display',
    },
    {
      name: 'primary selection not taken',
      arrange: (s: Setup) => s.backEnd.fail(`${CLIP}write_primary`, 'denied'),
      error: 'Terminal replace failed: the text could not be offered for pasting',
    },
    {
      name: 'selection unreadable',
      arrange: (s: Setup) => s.backEnd.fail(`${CLIP}read_foreground_selection`, 'owner did not answer'),
      error: 'No text selected',
    },
  ])('$name: fails without a signal and without pasting', async (c) => {
    const s = setup({ desktop: { targetApp: 'xterm', clipboard: 'what the user copied' } });
    c.arrange(s);
    const done = s.workflows.translate();
    await settle();
    await done;
    expect(s.run.errors).toEqual([c.error]);
    expect(s.desk.terminalGot).toEqual([]);
    expect(s.desk.pasted).toEqual([]);
    expect(s.backEnd.commands().filter((cmd) => cmd.startsWith('simulate_') && cmd !== 'simulate_terminal_replace')).toEqual([]);
    if (c.error === 'No text selected') {
      // The user's clipboard is left exactly as it was.
      expect(s.desk.clipboard).toBe('what the user copied');
      expect(s.backEnd.commands()).not.toContain(`${CLIP}write_text`);
      expect(s.desk.primary).toBeNull();
    }
  });
});
