// Thin wrappers over the back-end commands a run uses. Each resolves when the back end has
// finished, or rejects with the back end's own error text.

import { invoke } from '../bridge/transport';

export type SoundType = 'start' | 'success' | 'error';

export class DesktopCommands {
  /** Name of the application that had the focus before ours (e.g. "gnome-terminal-server"). */
  getTargetApp(): Promise<string> {
    return invoke<string>('get_target_app');
  }

  /**
   * The focused window's class names (X11's WM_CLASS), where the session has them: a sandboxed
   * or remote terminal is named by them where its process cannot be.
   */
  getTargetWindowClass(): Promise<string[]> {
    return invoke<string[]>('get_target_window_class');
  }

  /**
   * The focused window's identity (the same text while that window keeps the focus), or null
   * where the session names no window to this program.
   */
  getFocusedWindow(): Promise<string | null> {
    return invoke<string | null>('get_focused_window');
  }

  saveActiveApp(): Promise<string> {
    return invoke<string>('save_active_app');
  }

  /** Control+C into the focused window; answered once the keys are sent, before the application has copied. */
  async simulateCopy(): Promise<void> {
    await invoke('simulate_copy');
  }

  /** Control+Insert, the copy for a window that cannot be named: a terminal takes no interrupt from it. */
  async simulateTerminalSafeCopy(): Promise<void> {
    await invoke('simulate_terminal_safe_copy');
  }

  /** Control+V into the focused window. */
  async simulatePaste(): Promise<void> {
    await invoke('simulate_paste');
  }

  /** Shift+Insert: the terminal in front pastes the primary selection, which the caller has taken. */
  async simulateTerminalReplace(): Promise<void> {
    await invoke('simulate_terminal_replace');
  }

  async playSound(soundType: SoundType): Promise<void> {
    await invoke('play_sound', { soundType });
  }

  /** Null coordinates let the back end choose where the loading window goes. */
  async showLoading(): Promise<void> {
    await invoke('show_loading', { x: null, y: null });
  }

  async hideLoading(): Promise<void> {
    await invoke('hide_loading');
  }

  async showPopup(): Promise<void> {
    await invoke('show_popup');
  }

  async hidePopup(): Promise<void> {
    await invoke('hide_popup');
  }
}
