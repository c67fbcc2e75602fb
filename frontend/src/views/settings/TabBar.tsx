// The four tabs of the settings window.

import { BookOpen, Key, Keyboard, Volume2, type LucideIcon } from 'lucide-preact';
import './tabBar.css';

export type TabId = 'general' | 'shortcuts' | 'feedback' | 'tutorial';

export const TABS: readonly { id: TabId; label: string; Icon: LucideIcon }[] = Object.freeze([
  { id: 'general', label: 'General', Icon: Key },
  { id: 'shortcuts', label: 'Shortcuts', Icon: Keyboard },
  { id: 'feedback', label: 'Feedback', Icon: Volume2 },
  { id: 'tutorial', label: 'Tutorial', Icon: BookOpen },
]);

export const tabId = (id: TabId) => `settings-tab-${id}`;
/** One panel shows whichever tab is selected. */
export const TAB_PANEL_ID = 'settings-tab-panel';

export function TabBar({ active, onSelect }: { active: TabId; onSelect: (id: TabId) => void }) {
  // Arrow keys move along the tabs, as in any tab list.
  const onKeyDown = (event: KeyboardEvent) => {
    const step = event.key === 'ArrowRight' ? 1 : event.key === 'ArrowLeft' ? -1 : 0;
    if (step === 0) return;
    event.preventDefault();
    const at = TABS.findIndex((tab) => tab.id === active);
    const next = TABS[(at + step + TABS.length) % TABS.length].id;
    onSelect(next);
    document.getElementById(tabId(next))?.focus();
  };
  return (
    <nav class="tabbar" role="tablist" aria-label="Settings" onKeyDown={onKeyDown}>
      {TABS.map(({ id, label, Icon }) => (
        <button
          key={id}
          id={tabId(id)}
          type="button"
          role="tab"
          aria-selected={id === active}
          aria-controls={TAB_PANEL_ID}
          tabIndex={id === active ? 0 : -1}
          class={`tabbar__tab${id === active ? ' tabbar__tab--active' : ''}`}
          onClick={() => onSelect(id)}
        >
          <Icon size={14} aria-hidden="true" />
          {label}
        </button>
      ))}
    </nav>
  );
}
