import { invoke } from './transport';

/** Shows a desktop notification (plain text); rejects with the reason when none can be shown. */
export async function notify(title: string, body: string): Promise<void> {
  await invoke('plugin:notification|notify', { title, body });
}
