import { describe, expect, it } from 'vitest';
import { slashMatches, withCommand } from './slash';

const commands = [{ name: 'compact', description: 'Summarize' }, { name: 'clear' }, { name: 'review' }];

describe('slashMatches', () => {
  it.each([
    ['/', ['compact', 'clear', 'review']],
    ['/c', ['compact', 'clear']],
    ['/CO', ['compact']],
    ['/compact ', []],
    ['hello /c', []],
    ['', []],
  ])('%j offers %j', (text, names) => {
    expect(slashMatches(text, commands).map((c) => c.name)).toEqual(names);
  });

  it('puts the picked command in place with room for its arguments', () => {
    expect(withCommand({ name: 'review' })).toBe('/review ');
  });
});
