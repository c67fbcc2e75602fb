// Languages offered as source and target. "auto" asks the model to detect the source itself.

export interface Language {
  code: string;
  name: string;
}

export const AUTO_DETECT = 'auto';

export const LANGUAGES: readonly Readonly<Language>[] = Object.freeze([
  { code: 'auto', name: 'Auto-detect' },
  { code: 'id', name: 'Indonesian' },
  { code: 'en', name: 'English' },
  { code: 'zh', name: 'Chinese' },
  { code: 'ja', name: 'Japanese' },
  { code: 'ko', name: 'Korean' },
  { code: 'es', name: 'Spanish' },
  { code: 'fr', name: 'French' },
  { code: 'de', name: 'German' },
  { code: 'ru', name: 'Russian' },
  { code: 'ar', name: 'Arabic' },
  { code: 'pt', name: 'Portuguese' },
].map((l) => Object.freeze(l)));

// No prototype: a hand-edited code such as "constructor" must not find an inherited member.
export const LANGUAGE_NAMES: Readonly<Record<string, string>> = Object.freeze(
  Object.assign(
    Object.create(null) as Record<string, string>,
    Object.fromEntries(LANGUAGES.map((l) => [l.code, l.name])),
  ),
);

/** English name of a language code; a code the table does not know (say, hand-edited settings) stands for itself. */
export function languageName(code: string): string {
  return LANGUAGE_NAMES[code] ?? code;
}

/** Every entry, "auto" included. */
export const SOURCE_LANGUAGES: readonly Readonly<Language>[] = LANGUAGES;

/** "auto" is meaningless as a target. */
export const TARGET_LANGUAGES: readonly Readonly<Language>[] = Object.freeze(
  LANGUAGES.filter((l) => l.code !== AUTO_DETECT),
);
