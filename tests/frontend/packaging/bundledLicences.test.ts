// @vitest-environment node
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { bundledLicences, licenceBody, packageDirOf } from '../../../packaging/bundled-licences.ts';

interface FixturePackage {
  name: string;
  manifest: Record<string, unknown>;
  files: Record<string, string>;
}

const MIT_TEXT = 'Permission is hereby granted, free of charge, to any person.\n\nTHE SOFTWARE IS PROVIDED "AS IS".';

function mitPackage(name: string, holder: string, code: string): FixturePackage {
  return {
    name,
    manifest: { name, version: '1.2.3', license: 'MIT', type: 'module', main: 'index.js' },
    files: { 'index.js': code, LICENSE: `MIT License\n\nCopyright (c) 2024 ${holder}\n\n${MIT_TEXT}\n` },
  };
}

const LIB_A = mitPackage('lib-a', 'Alice Author', 'export function a() { return globalThis.aValue; }');
const LIB_B = mitPackage('@scope/lib-b', 'Bob Builder', 'export function b() { return globalThis.bValue; }');
// Only passes lib-a's function on: none of its own code reaches the output.
const BARREL = { ...mitPackage('barrel-lib', 'Bea Barrel', "export { a as fromBarrel } from 'lib-a';"), manifest: { ...mitPackage('barrel-lib', '', '').manifest, sideEffects: false } };

let root: string;

beforeEach(() => {
  root = mkdtempSync(join(tmpdir(), 'bundled-licences-'));
  writeFileSync(join(root, 'LICENSE'), 'MIT License\n\nCopyright (c) 2026 Verbastra contributors\n\nPermission...\n');
});

afterEach(() => rmSync(root, { recursive: true, force: true }));

function install(pkg: FixturePackage): void {
  const dir = join(root, 'node_modules', pkg.name);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'package.json'), JSON.stringify(pkg.manifest));
  for (const [file, text] of Object.entries(pkg.files)) writeFileSync(join(dir, file), text);
}

/** Bundles an entry importing `imports` (with everything in `installed` on disk) and returns the
 * copyright file's text. */
async function bundle(entry: string, installed: FixturePackage[]): Promise<string> {
  for (const pkg of installed) install(pkg);
  writeFileSync(join(root, 'main.js'), entry);
  const output = join(root, 'copyright');
  await build({
    root,
    configFile: false,
    logLevel: 'silent',
    plugins: [
      bundledLicences({
        output,
        programName: 'Verbastra',
        programLicence: join(root, 'LICENSE'),
        vendoredParagraphs: ['Files: third_party/x.xml\nCopyright: 2018 Someone\nLicense: MIT\n Text.'],
        toolsRoot: root,
      }),
    ],
    build: { write: false, rollupOptions: { input: join(root, 'main.js') } },
  });
  return readFileSync(output, 'utf8');
}

/** The copyright file's paragraphs, each as its fields (continuation lines joined by "\n"). */
function paragraphs(text: string): Record<string, string>[] {
  return text
    .trimEnd()
    .split('\n\n')
    .map((block) => {
      const fields: Record<string, string> = {};
      let current = '';
      for (const line of block.split('\n')) {
        if (line.startsWith(' ')) fields[current] += `\n${line.slice(1)}`;
        else {
          const at = line.indexOf(':');
          current = line.slice(0, at);
          fields[current] = line.slice(at + 1).trim();
        }
      }
      return fields;
    });
}

function filesOf(text: string): string[] {
  return paragraphs(text)
    .slice(1)
    .map((p) => p.Files);
}

describe('the copyright file follows what the bundle holds', () => {
  const USES_A = "import { a } from 'lib-a';\nconsole.log(a());\n";
  const USES_A_AND_B = `${USES_A}import { b } from '@scope/lib-b';\nconsole.log(b());\n`;
  const THROUGH_BARREL = "import { fromBarrel } from 'barrel-lib';\nconsole.log(fromBarrel());\n";

  it.each([
    ['one imported library', USES_A, ['node_modules/lib-a/*']],
    ['a library added to the bundle gains its entry', USES_A_AND_B, ['node_modules/@scope/lib-b/*', 'node_modules/lib-a/*']],
    ['a library whose code is all shaken out has none', THROUGH_BARREL, ['node_modules/lib-a/*']],
  ])('%s', async (_case, entry, bundled) => {
    const text = await bundle(entry, [LIB_A, LIB_B, BARREL]);
    expect(filesOf(text)).toEqual(['*', 'third_party/x.xml', ...bundled]);
  });

  it('gives each library its own holders and full licence text, in the machine-readable format', async () => {
    const [header, program, , libB] = paragraphs(await bundle(USES_A_AND_B, [LIB_A, LIB_B]));
    expect(header.Format).toBe('https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/');
    expect(program).toMatchObject({ Files: '*', Copyright: '2026 Verbastra contributors' });
    expect(program.License).toMatch(/^MIT\n/);
    expect(libB).toMatchObject({ Copyright: '2024 Bob Builder' });
    expect(libB.License).toBe(`MIT\nMIT License\n.\nCopyright (c) 2024 Bob Builder\n.\n${MIT_TEXT.replace('\n\n', '\n.\n')}`);
  });

  it('takes the holder from the author when the licence text names none, and keeps a NOTICE', async () => {
    const noHolder: FixturePackage = {
      name: 'isc-lib',
      manifest: { name: 'isc-lib', version: '2.0.0', license: 'ISC', author: { name: 'Ida Author' } },
      files: { 'index.js': 'export const c = () => globalThis.c;', 'LICENSE.md': 'ISC License\n\nPermission to use.', NOTICE: 'Includes parts by Nora Notice.' },
    };
    const text = await bundle("import { c } from 'isc-lib';\nconsole.log(c());\n", [noHolder]);
    expect(paragraphs(text)[3]).toMatchObject({
      Files: 'node_modules/isc-lib/*',
      Copyright: 'Ida Author',
      License: 'ISC\nISC License\n.\nPermission to use.\n.\nIncludes parts by Nora Notice.',
    });
  });
});

describe("a licence Debian ships is pointed to, not repeated", () => {
  const APACHE_TEXT = 'Apache License\nVersion 2.0, January 2004\nTERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION';
  it.each([
    ['Apache-2.0', '', 'On Debian systems, the complete text of Apache-2.0 is in /usr/share/common-licenses/Apache-2.0.'],
    ['(GPL-3.0-only OR GPL-3.0-or-later)', '', 'On Debian systems, the complete text of GPL-3 is in /usr/share/common-licenses/GPL-3.'],
    ['Apache-2.0', 'Notice.', 'On Debian systems, the complete text of Apache-2.0 is in /usr/share/common-licenses/Apache-2.0.\n\nNotice.'],
    // One of the licences is not in Debian's collection: the package's own text is kept whole.
    ['MIT OR Apache-2.0', '', APACHE_TEXT],
    ['ISC', '', APACHE_TEXT],
  ])('%s (notice "%s")', (licence, notice, body) => {
    expect(licenceBody({ licence, text: APACHE_TEXT, notice })).toBe(body);
  });
});

describe('a bundled library whose licence cannot be told fails the build', () => {
  const ENTRY = "import { a } from 'lib-a';\nconsole.log(a());\n";
  const withoutLicenceField = { ...LIB_A, manifest: { ...LIB_A.manifest, license: undefined } };
  const withoutLicenceFile = { ...LIB_A, files: { 'index.js': LIB_A.files['index.js'] } };
  const withoutHolder = { ...LIB_A, files: { ...LIB_A.files, LICENSE: MIT_TEXT } };

  it.each([
    ['no licence in package.json', withoutLicenceField, 'lib-a names no licence'],
    ['no licence file', withoutLicenceFile, 'lib-a (MIT) ships no licence file'],
    ['no copyright holder anywhere', withoutHolder, 'lib-a names no copyright holder'],
  ])('%s', async (_case, pkg, message) => {
    await expect(bundle(ENTRY, [pkg])).rejects.toThrow(message);
  });
});

describe('where bundled code comes from', () => {
  it.each([
    ['a package file', '/p/node_modules/lib-a/dist/index.js', '/p/node_modules/lib-a'],
    ['a scoped package nested in another, with a query', '/p/node_modules/a/node_modules/@s/b/x.js?v=1', '/p/node_modules/a/node_modules/@s/b'],
    ["a build tool's generated helper", '\0vite/preload-helper.js', '/tools/node_modules/vite'],
    ["the program's own code", '/p/frontend/src/main.tsx', null],
  ])('%s', (_case, id, dir) => {
    expect(packageDirOf(id, '/tools')).toBe(dir);
  });
});
