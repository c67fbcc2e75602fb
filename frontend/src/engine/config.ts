// Application constants and the deployment settings baked in at build time.
// The built-in provider's key is read here and nowhere else; it is never logged or shown.

import { PROVIDERS, type ProviderId } from './providers';

/** Where the hosted translation service listens while the page is served by the local dev server. */
const DEV_API_URL = 'http://localhost:3000';
const DEV_SERVER_HOST = 'localhost';
const DEV_SERVER_PORT = '5173';

interface PageLocation {
  hostname: string;
  port: string;
}

/**
 * The hosted service's base address: the local dev service while the page itself comes from
 * the dev server on this machine, otherwise the address configured for the build.
 */
export function resolveApiUrl(configured: string, page: PageLocation | undefined): string {
  if (page && (page.hostname === DEV_SERVER_HOST || page.port === DEV_SERVER_PORT)) {
    return DEV_API_URL;
  }
  return configured.replace(/\/+$/, '');
}

function currentPage(): PageLocation | undefined {
  const loc = (globalThis as { location?: PageLocation }).location;
  return loc && typeof loc.hostname === 'string' ? loc : undefined;
}

const configuredDomain = import.meta.env.VERBASTRA_DOMAIN ?? '';

export const APP_CONFIG = Object.freeze({
  APP_NAME: 'Verbastra',
  DOMAIN: configuredDomain,
  API_URL: resolveApiUrl(import.meta.env.VERBASTRA_API_URL ?? '', currentPage()),
});

interface EndpointOverrides {
  apiUrl?: string;
  builtinKey?: string;
  baseURLs?: Partial<Record<ProviderId, string>>;
}

let overrides: EndpointOverrides = {};

/**
 * TEST ONLY: point the hosted service, the built-in key and provider addresses at a local
 * server. Not reachable from any setting; pass nothing to restore the build's values.
 */
export function setEndpointsForTesting(next?: EndpointOverrides): void {
  overrides = next ? { ...next, baseURLs: { ...next.baseURLs } } : {};
}

export function apiUrl(): string {
  return overrides.apiUrl ?? APP_CONFIG.API_URL;
}

export function builtinKey(): string {
  return overrides.builtinKey ?? import.meta.env.VERBASTRA_BUILTIN_KEY ?? '';
}

export function providerBaseURL(provider: ProviderId): string {
  return overrides.baseURLs?.[provider] ?? PROVIDERS[provider].baseURL;
}
