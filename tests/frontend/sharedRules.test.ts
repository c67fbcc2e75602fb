// The rules the back end applies too, checked against the table both sides' tests read.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { PROVIDER_IDS } from '../../frontend/src/engine/providers';
import { shortcutProblem } from '../../frontend/src/state/shortcutRules';

const table = JSON.parse(readFileSync(join(__dirname, '../fixtures/shared_rules.json'), 'utf8')) as {
  providerSlots: string[];
  shortcuts: { accelerator: string; refusal: string | null }[];
};

describe('rules shared with the back end', () => {
  it('the provider catalogue names the key slots the back end keeps', () => {
    expect([...PROVIDER_IDS]).toEqual(table.providerSlots);
  });

  it.each(table.shortcuts)('$accelerator: refused with $refusal', ({ accelerator, refusal }) => {
    expect(shortcutProblem(accelerator)).toBe(refusal);
  });
});
