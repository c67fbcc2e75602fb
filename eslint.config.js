// ESLint for the front end, its tests and the build's own TypeScript (scripts/test runs it).
// tsc --noEmit already checks types; these rules catch what types let through.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['build/', 'build-*/', 'node_modules/'] },
  js.configs.recommended,
  // With type information: promises nobody waits for, awaits of non-promises, unsafe `any` flows.
  ...tseslint.configs.recommendedTypeChecked,
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
      globals: { ...globals.browser },
    },
  },
  {
    rules: {
      // A leading underscore marks a parameter or binding kept for its position or its type.
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrorsIgnorePattern: '^_' },
      ],
      // Callbacks that return a promise they already catch (`() => emit(...).catch(...)`) are
      // fine where a void is expected; promises left unhandled are no-floating-promises' to find.
      '@typescript-eslint/no-misused-promises': ['error', { checksVoidReturn: false }],
      // Passing on a rejection as it came (an `unknown`) keeps the original error.
      '@typescript-eslint/prefer-promise-reject-errors': ['error', { allowThrowingUnknown: true }],
      // The console capture keeps console methods and calls them on their object with apply().
      '@typescript-eslint/unbound-method': 'off',
      // An error thrown from a catch here is the user-facing text, which includes what was caught.
      'preserve-caught-error': 'off',
    },
  },
  {
    files: ['tests/frontend/**/*.{ts,tsx}'],
    // Fakes implement async interfaces without awaiting, throw non-Error values on purpose (a
    // rejection of any kind must be reported), and read mocks' recorded calls, which are `any`.
    rules: {
      '@typescript-eslint/require-await': 'off',
      '@typescript-eslint/only-throw-error': 'off',
      '@typescript-eslint/no-unnecessary-type-assertion': 'off',
      '@typescript-eslint/no-unsafe-argument': 'off',
      '@typescript-eslint/no-unsafe-assignment': 'off',
      '@typescript-eslint/no-unsafe-call': 'off',
      '@typescript-eslint/no-unsafe-member-access': 'off',
      '@typescript-eslint/no-unsafe-return': 'off',
      '@typescript-eslint/no-redundant-type-constituents': 'off',
    },
  },
  {
    files: ['frontend/**/*.{ts,tsx}', 'tests/frontend/**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    // Preact's hooks follow React's rules. Not exhaustive-deps: effects here key on a stable
    // owner (the parts made once with useState) or run once on mount, and read the latest callbacks
    // through refs, which that rule cannot tell from stale closures. The plugin's other rules serve
    // the React Compiler, which Preact does not use.
    rules: {
      'react-hooks/rules-of-hooks': 'error',
    },
  },
  {
    files: ['vite.config.ts', 'packaging/**/*.ts'],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    files: ['eslint.config.js'],
    extends: [tseslint.configs.disableTypeChecked],
  },
);
