// The workflows' view of the clipboard: reads and writes that never throw, so a clipboard
// hiccup is logged and the run decides what it means.

import * as clipboard from '../bridge/clipboard';
import { messageOf } from '../errors';

export class ClipboardAccess {
  /** The clipboard's text, or "" when it holds none or cannot be read. */
  async read(): Promise<string> {
    try {
      return (await clipboard.readText()) ?? '';
    } catch (error) {
      console.error('Failed to read clipboard:', messageOf(error));
      return '';
    }
  }

  /** Puts the text on the clipboard; false when that failed. */
  async write(text: string): Promise<boolean> {
    try {
      await clipboard.writeText(text);
      return true;
    } catch (error) {
      console.error('Failed to write clipboard:', messageOf(error));
      return false;
    }
  }

  /**
   * The clipboard's change counter, or null when it cannot be read. Comparing it around the
   * copy keystroke tells whether the foreground application copied anything at all.
   */
  async changeCount(): Promise<number | null> {
    try {
      return await clipboard.changeCount();
    } catch (error) {
      console.warn('Failed to read clipboard change count:', messageOf(error));
      return null;
    }
  }

  /**
   * The change count once it differs from `since` (another program, or this one, took the
   * clipboard), or `since` itself when `timeoutMs` passed first; null when changes cannot be
   * watched.
   */
  async awaitChange(since: number, timeoutMs: number): Promise<number | null> {
    try {
      return await clipboard.awaitChange(since, timeoutMs);
    } catch (error) {
      console.warn('Failed to wait for a clipboard change:', messageOf(error));
      return null;
    }
  }

  /** The text selected in the terminal in front (no keystroke), or "" when it has none or it cannot be read. */
  async readForegroundSelection(): Promise<string> {
    try {
      return (await clipboard.readForegroundSelection()) ?? '';
    } catch (error) {
      console.error('Failed to read the selection:', messageOf(error));
      return '';
    }
  }

  /** Offers the text on the primary selection; false when that failed. */
  async writePrimary(text: string): Promise<boolean> {
    try {
      await clipboard.writePrimary(text);
      return true;
    } catch (error) {
      console.error('Failed to write the primary selection:', messageOf(error));
      return false;
    }
  }

  /** Empties the clipboard when this program holds it; false when that failed. */
  async clear(): Promise<boolean> {
    try {
      await clipboard.clear();
      return true;
    } catch (error) {
      console.error('Failed to clear clipboard:', messageOf(error));
      return false;
    }
  }

  /**
   * Starts waiting at once (so call it before the paste keystroke) until another program has
   * fetched what this program offers on the selection; a failure to watch counts as the time
   * running out.
   */
  awaitFetch(selection: clipboard.SelectionName, timeoutMs: number): Promise<clipboard.FetchOutcome> {
    return clipboard.awaitFetch(selection, timeoutMs).catch((error: unknown) => {
      console.warn('Could not watch the clipboard being fetched:', messageOf(error));
      return 'timeout' as const;
    });
  }
}
