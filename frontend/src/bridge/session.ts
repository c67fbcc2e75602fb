import { invoke } from './transport';

export type SessionKind = 'X11' | 'Wayland';

/**
 * How this session's shortcuts reach the program: "grab", X11 key grabs; "portal", the desktop's
 * GlobalShortcuts portal; "command", the trigger command the user binds in the desktop's settings.
 */
export type ShortcutMethod = 'grab' | 'portal' | 'command';

export interface SessionInfo {
  session: SessionKind;
  shortcuts: ShortcutMethod;
  /** The desktop's name, lower case ("kde", "sway", "ubuntu"), or "" when the session does not say. */
  desktop: string;
}

export function getSessionInfo(): Promise<SessionInfo> {
  return invoke<SessionInfo>('get_session_info');
}
