// The deployment settings the build defines (vite.config.ts): strings, empty when not set.
interface ImportMetaEnv {
  readonly VERBASTRA_API_URL?: string;
  readonly VERBASTRA_DOMAIN?: string;
  readonly VERBASTRA_BUILTIN_KEY?: string;
}
