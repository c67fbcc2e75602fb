// The title bar's menus: titles, items, the labels shown on the right, and the action each runs.

export type MenuAction = 'quit' | 'clear-logs' | 'copy-logs' | 'toggle-console' | 'about';

export type MenuEntry =
  | { kind: 'item'; label: string; shortcutLabel?: string; action: MenuAction }
  | { kind: 'separator' };

export interface MenuView {
  consoleVisible: boolean;
}

export interface Menu {
  title: string;
  /** Built each time the menu opens: the console item shows whether the console is visible. */
  entries: (view: MenuView) => readonly MenuEntry[];
}

// The labels on the right are shown only; no key is bound to them.
export const MENUS: readonly Menu[] = Object.freeze<Menu[]>([
  {
    title: 'File',
    entries: () => [
      // Both hide: the program keeps running in the tray, whose own menu quits it.
      { kind: 'item', label: 'Hide Window', shortcutLabel: 'Ctrl+H', action: 'quit' },
      { kind: 'separator' },
      { kind: 'item', label: 'Quit', shortcutLabel: 'Ctrl+Q', action: 'quit' },
    ],
  },
  {
    title: 'Edit',
    entries: () => [
      { kind: 'item', label: 'Clear Logs', action: 'clear-logs' },
      { kind: 'item', label: 'Copy Logs', shortcutLabel: 'Ctrl+C', action: 'copy-logs' },
    ],
  },
  {
    title: 'View',
    entries: ({ consoleVisible }) => [
      { kind: 'item', label: consoleVisible ? '✓ Console' : '  Console', action: 'toggle-console' },
    ],
  },
  {
    title: 'Help',
    entries: () => [{ kind: 'item', label: 'About Verbastra', action: 'about' }],
  },
]);
