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
}
