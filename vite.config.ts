import { defineConfig } from 'vitest/config';

// Deployment settings reach the page at build time only; their values are never committed.
const deployment = {
  'import.meta.env.VERBASTRA_API_URL': JSON.stringify(process.env.VERBASTRA_API_URL ?? ''),
  'import.meta.env.VERBASTRA_DOMAIN': JSON.stringify(process.env.VERBASTRA_DOMAIN ?? ''),
  'import.meta.env.VERBASTRA_BUILTIN_KEY': JSON.stringify(process.env.VERBASTRA_BUILTIN_KEY ?? ''),
};

export default defineConfig({
  root: 'frontend',
  base: '/',
  define: deployment,
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  build: {
    outDir: process.env.VERBASTRA_FRONTEND_OUT ?? '../build/frontend',
    emptyOutDir: true,
    assetsDir: 'assets',
    // Everything is served from memory: no inlined data URLs, no module preload polyfill fetches.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
  },
  test: {
    root: '.',
    include: ['tests/frontend/**/*.test.{ts,tsx}'],
    environment: 'happy-dom',
  },
});
