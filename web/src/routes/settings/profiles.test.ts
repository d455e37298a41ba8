import { describe, expect, it } from 'vitest';
import { parseProfiles, settingsOf, valueOf, variantsOf, withSettings, withoutVariant } from './profiles';

const doc = parseProfiles(
  JSON.stringify({
    executors: {
      CLAUDE_CODE: { PLAN: { CLAUDE_CODE: { plan: true } }, DEFAULT: { CLAUDE_CODE: {} } },
      AMP: { DEFAULT: { AMP: { x: 1 } } },
    },
  }),
)!;

describe('profiles document', () => {
  it('lists DEFAULT first and reads a variant’s settings', () => {
    expect(variantsOf(doc, 'CLAUDE_CODE')).toEqual(['DEFAULT', 'PLAN']);
    expect(settingsOf(doc, 'CLAUDE_CODE', 'PLAN')).toEqual({ plan: true });
    expect(settingsOf(doc, 'CLAUDE_CODE', 'NONE')).toEqual({});
  });

  it('changes copies, never the document it was given', () => {
    const added = withSettings(doc, 'CLAUDE_CODE', 'FAST', { model: 'm' });
    expect(variantsOf(added, 'CLAUDE_CODE')).toEqual(['DEFAULT', 'FAST', 'PLAN']);
    expect(variantsOf(doc, 'CLAUDE_CODE')).toEqual(['DEFAULT', 'PLAN']);
    expect(variantsOf(withoutVariant(added, 'CLAUDE_CODE', 'PLAN'), 'CLAUDE_CODE')).toEqual(['DEFAULT', 'FAST']);
    expect(added.executors.AMP).toBe(doc.executors.AMP);
  });

  it.each([
    ['true', true],
    ['12', 12],
    ['"quoted"', 'quoted'],
    ['plain words', 'plain words'],
    ['["--flag"]', ['--flag']],
  ])('reads the value %s', (text, value) => {
    expect(valueOf(text)).toEqual(value);
  });

  it('refuses a text that is no profiles document', () => {
    expect(parseProfiles('{')).toBeNull();
    expect(parseProfiles('{"other":1}')).toBeNull();
  });
});
