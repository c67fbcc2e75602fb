import { invoke } from './transport';

/**
 * Lets the pages read answers from the user's own server, which (like most local model
 * servers) sends no CORS headers. The back end opens exactly the chat-completions and model-list
 * addresses under `baseURL` and closes whatever it opened before; it resolves once they apply.
 */
export async function allowCustomEndpoint(baseURL: string): Promise<void> {
  await invoke('plugin:web-access|allow_endpoint', { baseUrl: baseURL });
}
