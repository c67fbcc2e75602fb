import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import { bundledLicences } from './packaging/bundled-licences.ts';

const projectRoot = fileURLToPath(new URL('.', import.meta.url));

// Deployment settings reach the page at build time only; their values are never committed.
// The CMake build hands them over in a private file; a plain Vite run reads the environment.
const DEPLOYMENT_NAMES = ['VERBASTRA_API_URL', 'VERBASTRA_DOMAIN', 'VERBASTRA_BUILTIN_KEY'] as const;

function deploymentSettings(): Record<string, string> {
  const file = process.env.VERBASTRA_DEPLOYMENT_FILE;
  const fromFile = file ? (JSON.parse(readFileSync(file, 'utf8')) as Record<string, unknown>) : {};
  const defines: Record<string, string> = {};
  for (const name of DEPLOYMENT_NAMES) {
    const value = file ? fromFile[name] : process.env[name];
    defines[`import.meta.env.${name}`] = JSON.stringify(typeof value === 'string' ? value : '');
  }
  return defines;
}

const deployment = deploymentSettings();

export default defineConfig({
  root: 'frontend',
  base: '/',
  define: deployment,
  // The package's copyright file lists what this bundle holds; the CMake build says where it goes.
  plugins: [
    bundledLicences({
      output: process.env.VERBASTRA_COPYRIGHT_FILE,
      programName: 'Verbastra',
      programLicence: `${projectRoot}LICENSE`,
      vendoredParagraphs: [readFileSync(`${projectRoot}packaging/wayland-protocols.copyright`, 'utf8')],
      toolsRoot: projectRoot,
    }),
  ],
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
