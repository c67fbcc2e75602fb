import { invoke } from './transport';

/** Opens an http(s), mailto or tel address with the desktop's default handler. */
export async function openUrl(path: string): Promise<void> {
  await invoke('plugin:shell|open', { path });
}
