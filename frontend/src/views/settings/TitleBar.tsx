// The window's own title bar: menus on the left, the name in the middle, the save status on the right.

import type { SaveStatus } from '../../state/autoSave';
import { MenuBar, type MenuBarProps } from './MenuBar';
import './titleBar.css';

export interface TitleBarProps extends MenuBarProps {
  saveStatus: SaveStatus;
}

export function TitleBar({ saveStatus, ...menus }: TitleBarProps) {
  return (
    // data-drag-region marks where a drag of the window starts; until the back end offers a
    // window move to pages, the window manager's own title bar moves the window.
    <header class="titlebar" data-drag-region>
      <MenuBar {...menus} />
      <div class="titlebar__name" data-drag-region>
        ✨ Verbastra
      </div>
      <div class="titlebar__save" role="status" aria-live="polite">
        {saveStatus === 'saving' && <span class="titlebar__saving">Saving...</span>}
        {saveStatus === 'saved' && <span class="titlebar__saved">✓ Saved</span>}
      </div>
    </header>
  );
}
