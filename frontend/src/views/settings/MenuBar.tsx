// The menu titles of the title bar and the one list that may be open under them.

import { useEffect, useRef } from 'preact/hooks';
import { MENUS, type MenuAction } from './menus';
import './menus.css';

export interface MenuBarProps {
  /** Title of the open menu, or null. */
  openMenu: string | null;
  onOpenChange: (title: string | null) => void;
  consoleVisible: boolean;
  onAction: (action: MenuAction) => void;
}

function focusItem(list: Element | null | undefined, index: number | 'first' | 'last'): void {
  const items = [...(list?.querySelectorAll<HTMLElement>('[role^="menuitem"]') ?? [])];
  if (items.length === 0) return;
  const at = index === 'first' ? 0 : index === 'last' ? items.length - 1 : (index + items.length) % items.length;
  items[at].focus();
}

export function MenuBar({ openMenu, onOpenChange, consoleVisible, onAction }: MenuBarProps) {
  const bar = useRef<HTMLDivElement>(null);
  /** Set when a menu was opened from the keyboard: its first item then takes the focus. */
  const focusFirstOnOpen = useRef(false);

  // While a list is open, a click anywhere else in the window closes it, and so does Escape
  // wherever the focus is (a list opened with the mouse leaves the focus where it was).
  useEffect(() => {
    if (openMenu === null) return;
    const onPointerDown = (event: MouseEvent) => {
      if (!bar.current?.contains(event.target as Node)) onOpenChange(null);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !event.defaultPrevented) onOpenChange(null);
    };
    document.addEventListener('mousedown', onPointerDown, true);
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('mousedown', onPointerDown, true);
      document.removeEventListener('keydown', onKeyDown);
    };
  }, [openMenu, onOpenChange]);

  useEffect(() => {
    if (openMenu === null || !focusFirstOnOpen.current) return;
    focusFirstOnOpen.current = false;
    focusItem(bar.current?.querySelector('[role="menu"]'), 'first');
  }, [openMenu]);

  const titleButton = (title: string) => bar.current?.querySelector<HTMLElement>(`[data-menu-title="${title}"]`);

  const open = (title: string, fromKeyboard: boolean) => {
    focusFirstOnOpen.current = fromKeyboard;
    onOpenChange(title);
  };

  const closeAndReturnFocus = (title: string) => {
    onOpenChange(null);
    titleButton(title)?.focus();
  };

  const onTitleKey = (event: KeyboardEvent, index: number) => {
    const title = MENUS[index].title;
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      open(title, true);
    } else if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
      event.preventDefault();
      const next = MENUS[(index + (event.key === 'ArrowRight' ? 1 : MENUS.length - 1)) % MENUS.length].title;
      titleButton(next)?.focus();
      if (openMenu !== null) open(next, true);
    } else if (event.key === 'Escape' && openMenu !== null) {
      event.preventDefault();
      closeAndReturnFocus(title);
    }
  };

  const onListKey = (event: KeyboardEvent, index: number) => {
    const title = MENUS[index].title;
    const list = event.currentTarget as HTMLElement;
    const items = [...list.querySelectorAll<HTMLElement>('[role^="menuitem"]')];
    const at = items.indexOf(document.activeElement as HTMLElement);
    switch (event.key) {
      case 'Escape':
        event.preventDefault();
        closeAndReturnFocus(title);
        break;
      case 'ArrowDown':
        event.preventDefault();
        focusItem(list, at + 1);
        break;
      case 'ArrowUp':
        event.preventDefault();
        focusItem(list, at < 0 ? 'last' : at - 1);
        break;
      case 'ArrowRight':
      case 'ArrowLeft': {
        event.preventDefault();
        const next = MENUS[(index + (event.key === 'ArrowRight' ? 1 : MENUS.length - 1)) % MENUS.length].title;
        titleButton(next)?.focus();
        open(next, true);
        break;
      }
    }
  };

  const choose = (title: string, action: MenuAction) => {
    onOpenChange(null);
    titleButton(title)?.focus();
    onAction(action);
  };

  return (
    <div
      class="menubar"
      role="menubar"
      aria-label="Main menu"
      ref={bar}
      onFocusOut={(event: FocusEvent) => {
        // Tabbing away from the menus closes the open list; a plain click is handled above.
        const next = event.relatedTarget as Node | null;
        if (openMenu !== null && next && !bar.current?.contains(next)) onOpenChange(null);
      }}
    >
      {MENUS.map((menu, index) => {
        const isOpen = openMenu === menu.title;
        return (
          <div class="menubar__menu" role="none" key={menu.title}>
            <button
              type="button"
              role="menuitem"
              aria-haspopup="menu"
              aria-expanded={isOpen}
              data-menu-title={menu.title}
              class={`menubar__title${isOpen ? ' menubar__title--open' : ''}`}
              // detail is 0 for a click made with Enter or Space.
              onClick={(event: MouseEvent) => (isOpen ? onOpenChange(null) : open(menu.title, event.detail === 0))}
              onKeyDown={(event: KeyboardEvent) => onTitleKey(event, index)}
            >
              {menu.title}
            </button>
            {isOpen && (
              <div class="menubar__list" role="menu" aria-label={menu.title} onKeyDown={(event: KeyboardEvent) => onListKey(event, index)}>
                {menu.entries({ consoleVisible }).map((entry, at) =>
                  entry.kind === 'separator' ? (
                    <div key={`separator-${at}`} role="separator" class="menubar__separator" />
                  ) : (
                    <button
                      key={entry.label}
                      type="button"
                      role={entry.action === 'toggle-console' ? 'menuitemcheckbox' : 'menuitem'}
                      aria-checked={entry.action === 'toggle-console' ? consoleVisible : undefined}
                      tabIndex={-1}
                      class="menubar__item"
                      // The keys are read out with the item, as desktop menus offer them.
                      aria-label={entry.shortcutLabel ? `${entry.label} ${entry.shortcutLabel}` : undefined}
                      onClick={() => choose(menu.title, entry.action)}
                    >
                      <span class="menubar__label">{entry.label}</span>
                      {entry.shortcutLabel && <span class="menubar__shortcut">{entry.shortcutLabel}</span>}
                    </button>
                  ),
                )}
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}
