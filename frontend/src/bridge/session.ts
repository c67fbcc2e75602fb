import { invoke } from './transport';

export type SessionKind = 'X11' | 'Wayland';

/**
 * How this session's shortcuts reach the program: "grab", X11 key grabs; "portal", the desktop's
 * GlobalShortcuts portal; "command", the trigger command the user binds in the desktop's settings.
 */
export type ShortcutMethod = 'grab' | 'portal' | 'command';

/**
 * How the program types the copy and paste keys: "xtest" (X11), "virtual-keyboard" (wlroots),
 * "fake-input" (KWin, for an installed program), "remote-desktop" (the RemoteDesktop portal, which
 * the user allows once), or "none".
 */
export type KeystrokeWay = 'xtest' | 'virtual-keyboard' | 'fake-input' | 'remote-desktop' | 'none';

/** How the program reads and writes the clipboard without the focus. */
export type ClipboardWay = 'x11' | 'data-control' | 'portal' | 'none';

export interface SessionInfo {
  session: SessionKind;
  shortcuts: ShortcutMethod;
  /** The desktop's name, lower case ("kde", "sway", "ubuntu"), or "" when the session does not say. */
  desktop: string;
  keystrokes: KeystrokeWay;
  clipboard: ClipboardWay;
  /**
   * Where keys go through the RemoteDesktop portal, where the user stands with it: "not-yet-asked",
   * "asking", "granted", "denied" or "failed" (with `permissionProblem` in words); "" elsewhere.
   */
  permission: '' | 'not-yet-asked' | 'asking' | 'granted' | 'denied' | 'failed';
  permissionProblem: string;
  /** Whether the application in front can be named (terminals are recognised). */
  windowNames: boolean;
  /** Whether the loading window can float above the user's window without taking the focus. */
  overlay: boolean;
}

export function getSessionInfo(): Promise<SessionInfo> {
  return invoke<SessionInfo>('get_session_info');
}
