// The window a run acts on: whether it is a terminal (no Control keystroke may reach it), and
// its identity, so that the result is pasted into the window the text came from or nowhere.

import { messageOf } from '../errors';
import type { Run } from './runContext';
import { isTerminalApp } from './terminal';

export interface Target {
  terminal: boolean;
  /** The session could not name the application; it may be a terminal, which Control+C would interrupt. */
  unnamed: boolean;
}

/** The application in front, as far as the session names it. */
export async function findTarget(run: Run): Promise<Target> {
  const { deps, tag } = run;
  console.info(`${tag} Step 0: Getting target app...`);
  let terminal = false;
  let unnamed = false;
  try {
    const app = await deps.desktop.getTargetApp();
    terminal = isTerminalApp(app) || (await windowClassIsTerminal(run));
    console.info(`${tag} Target app:`, app, '| Terminal:', terminal);
  } catch (error) {
    unnamed = true;
    console.warn(`${tag} Could not get target app:`, messageOf(error));
  }
  return { terminal, unnamed };
}

/** Whether the focused window's class names a terminal; false where it cannot be read. */
async function windowClassIsTerminal(run: Run): Promise<boolean> {
  try {
    const names = await run.deps.desktop.getTargetWindowClass();
    const terminal = names.some(isTerminalApp);
    if (terminal) console.info(`${run.tag} Window class:`, names.join(' '));
    return terminal;
  } catch (error) {
    console.warn(`${run.tag} Could not get the window class:`, messageOf(error));
    return false;
  }
}

/**
 * The focused window's identity; null where the session names none (the paste then goes
 * wherever the focus is) and "" when the lookup failed, which matches no window.
 */
export async function focusedWindow(run: Run): Promise<string | null> {
  try {
    return await run.deps.desktop.getFocusedWindow();
  } catch (error) {
    console.warn(`${run.tag} Could not get the focused window:`, messageOf(error));
    return '';
  }
}
