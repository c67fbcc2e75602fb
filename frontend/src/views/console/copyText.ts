// Copying the console's lines. The web view's own clipboard access comes first; where the page
// may not use it (no such interface, or the write refused), the desktop clipboard facility
// that the workflows use takes over, so Copy never silently does nothing.

import { writeText as writeThroughFacility } from '../../bridge/clipboard';
import { messageOf } from '../../errors';

export async function copyText(text: string): Promise<void> {
  try {
    if (!navigator.clipboard?.writeText) throw new Error('no clipboard access in this page');
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    /* fall through to the facility */
  }
  try {
    await writeThroughFacility(text);
  } catch (error) {
    console.error('[App] Copy failed:', messageOf(error));
  }
}
