import { describe, expect, it } from 'vitest';
import type { PatchValue } from '../../api/conversation';
import { applyEntryOps, emptyLog, missingPages, placePage } from './entryLog';

const line = (content: string): PatchValue => ({ type: 'STDOUT', content });

describe('applyEntryOps', () => {
  it('sets, replaces and removes slots in place, starting a fresh log per connection', () => {
    const log = applyEntryOps(null, [
      { op: 'add', path: '/entries/0', value: line('a') },
      { op: 'add', path: '/entries/1', value: line('b') },
    ]);
    const slots = log.slots;
    const next = applyEntryOps(log, [
      { op: 'replace', path: '/entries/0', value: line('A') },
      { op: 'remove', path: '/entries/1' },
      { op: 'add', path: '/entries/2', value: line('c') },
      { op: 'replace', path: '/commands', value: [] },
    ]);
    expect(next).toBe(log);
    expect(next.slots).toBe(slots);
    expect(next.slots).toEqual([line('A'), null, line('c')]);
    expect(next.version).toBe(2);
    expect(applyEntryOps(null, [{ op: 'replace', path: '/entries', value: [line('z')] }]).slots).toEqual([line('z')]);
  });
});

describe('pages', () => {
  it('places a page at its offset within the whole length', () => {
    const log = emptyLog();
    placePage(log, 8, [line('i'), line('j')], 10);
    expect(log.slots.length).toBe(10);
    expect(log.slots[8]).toEqual(line('i'));
    expect(log.slots[3]).toBeUndefined();
  });

  it.each([
    [[0, 9], [0, 1]],
    [[3, 4], [0]],
    [[5, 12], [1]],
    [[10, 11], []],
    [[11, 40], []],
  ])('the pages of 5 missing from rows %j are %j', ([from, to], expected) => {
    const log = emptyLog();
    placePage(log, 10, Array.from({ length: 2 }, (_, i) => line(String(i))), 12);
    expect(missingPages(log.slots, from!, to!, 5)).toEqual(expected);
  });
});
