import { invoke } from './transport';

/** Adds the login entry that starts the program (hidden, in the tray) when the user logs in. */
export async function enableAutostart(): Promise<void> {
  await invoke('plugin:autostart|enable');
}

/** Removes the login entry; no entry is no error. */
export async function disableAutostart(): Promise<void> {
  await invoke('plugin:autostart|disable');
}

export async function isAutostartEnabled(): Promise<boolean> {
  return invoke<boolean>('plugin:autostart|is_enabled');
}
