// The user's own OpenAI-compatible server: checking its address before anything is sent, the
// rule for where a key may travel, and its model list.

import { messageOf } from '../errors';

/** What the settings field suggests: the address Ollama serves on this machine. */
export const CUSTOM_BASE_URL_PLACEHOLDER = 'http://localhost:11434/v1';

export const BASE_URL_REQUIRED = 'Set the base address of your server in the General tab';
export const MODEL_REQUIRED = 'Set the model of your server in the General tab';

export interface CustomEndpoint {
  /** The address as requests use it: trimmed, without a trailing "/". */
  baseURL: string;
  /** The key travels only where nobody on the network can read it. */
  keyAllowed: boolean;
}

/** 127.0.0.0/8, ::1 and "localhost": traffic that never leaves the machine. */
export function isLoopbackHost(hostname: string): boolean {
  const host = hostname.toLowerCase();
  if (host === 'localhost' || host === '[::1]') return true;
  // The URL parser has already turned every IPv4 form ("127.1", "0x7f.0.0.1") into dotted decimal.
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

/** The field's and the requests' answer to an address with a user name or password in it. */
export const CREDENTIALS_IN_ADDRESS =
  'The base address must not hold a user name, password or token: put the token in the API key field';

/** "scheme://userinfo@": what a URL parser takes as credentials, found even in text it refuses. */
const USERINFO = /^(\s*[a-z][a-z0-9+.-]*:[\\/]*)([^/\\?#]*@)/i;

/** Whether the address carries credentials (`https://user:token@host`), parsed or not. */
export function hasCredentials(text: string): boolean {
  if (USERINFO.test(text)) return true;
  try {
    const url = new URL(text.trim());
    return url.username !== '' || url.password !== '';
  } catch {
    return false;
  }
}

/** The address without its credentials, otherwise as written. */
export function withoutCredentials(text: string): string {
  const stripped = text.replace(USERINFO, '$1');
  if (!hasCredentials(stripped)) return stripped;
  const url = new URL(stripped.trim());
  url.username = '';
  url.password = '';
  return url.href;
}

/**
 * Checks the configured address: http or https only, no credentials, query or fragment in it.
 * Fails with the message the user sees, which never repeats credentials.
 */
export function parseCustomBaseURL(text: string): CustomEndpoint {
  const trimmed = text.trim();
  if (!trimmed) throw new Error(BASE_URL_REQUIRED);
  if (hasCredentials(trimmed)) throw new Error(CREDENTIALS_IN_ADDRESS);
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    throw new Error(`Invalid base address: ${trimmed}`);
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') {
    throw new Error(`Unsupported base address ${trimmed}: only http:// and https:// addresses are allowed`);
  }
  if (url.search || url.hash || !url.hostname) {
    throw new Error(`Invalid base address: ${trimmed} (give scheme, host, port and path only)`);
  }
  const baseURL = url.href.replace(/\/+$/, '');
  return { baseURL, keyAllowed: url.protocol === 'https:' || isLoopbackHost(url.hostname) };
}

/**
 * The endpoint for a request with `apiKey`; refuses before any traffic when the key would
 * cross the network in the clear.
 */
export function customEndpointFor(baseText: string, apiKey: string): CustomEndpoint {
  const endpoint = parseCustomBaseURL(baseText);
  if (apiKey && !endpoint.keyAllowed) {
    throw new Error(`Refusing to send the API key over unencrypted http to ${endpoint.baseURL}: use https, or a server on this machine`);
  }
  return endpoint;
}

/** The address as a log line may show it: credentials typed into it (which requests refuse) become "***". */
export function addressForLog(text: string): string {
  if (!hasCredentials(text)) return text;
  const masked = text.replace(USERINFO, '$1***@');
  if (masked !== text) return masked;
  // Credentials only the URL parser finds: show its form of the address instead.
  const url = new URL(withoutCredentials(text).trim());
  url.username = '***';
  return url.href;
}

/** The reason a request to the server got no answer at all, in the user's words. */
export function unreachableMessage(baseURL: string, error: unknown): string {
  return `Cannot reach ${baseURL}: ${connectionFailureReason(error)}`;
}

function connectionFailureReason(error: unknown): string {
  // The runtime sometimes names the cause (ECONNREFUSED and the like); the web view never does.
  let cause: unknown = error;
  for (let depth = 0; depth < 4 && cause; depth += 1) {
    const code = (cause as { code?: unknown }).code;
    if (code === 'ECONNREFUSED') return 'connection refused';
    if (code === 'ENOTFOUND' || code === 'EAI_AGAIN') return 'host not found';
    if (code === 'ETIMEDOUT') return 'connection timed out';
    cause = (cause as { cause?: unknown }).cause;
  }
  return 'no answer (is the server running?)';
}

export function notChatCompletionsMessage(baseURL: string): string {
  return `The server at ${baseURL} did not answer like an OpenAI-compatible chat-completions API`;
}

/** The model ids of an OpenAI list answer (`{ "data": [{ "id": ... }] }`), in the server's order, without repeats. */
export function parseModelList(answer: unknown): string[] {
  const data = (answer as { data?: unknown } | null)?.data;
  if (!Array.isArray(data)) throw new Error('not an OpenAI model list');
  const ids: string[] = [];
  for (const entry of data) {
    const id = (entry as { id?: unknown } | null)?.id;
    if (typeof id === 'string' && id.trim() && !ids.includes(id)) ids.push(id);
  }
  return ids;
}

/** Lets the page reach the server although it sends no CORS headers; see bridge/webAccess. */
export type EndpointAccess = (baseURL: string) => Promise<void>;

/** GET {base}/models with the key (when given and allowed); the ids, or an error message. */
export async function fetchCustomModels(
  baseText: string,
  apiKey: string,
  allowEndpoint: EndpointAccess,
  signal?: AbortSignal,
): Promise<string[]> {
  const endpoint = customEndpointFor(baseText, apiKey);
  await allowEndpoint(endpoint.baseURL);
  let response: Response;
  try {
    response = await fetch(`${endpoint.baseURL}/models`, {
      method: 'GET',
      headers: apiKey ? { Authorization: `Bearer ${apiKey}` } : {},
      signal,
    });
  } catch (error) {
    if (signal?.aborted) throw error;
    throw new Error(unreachableMessage(endpoint.baseURL, error));
  }
  if (!response.ok) throw new Error(`${endpoint.baseURL}/models answered ${response.status}`);
  try {
    return parseModelList(await response.json());
  } catch (error) {
    throw new Error(`${endpoint.baseURL}/models: ${messageOf(error)}`);
  }
}
