import { describe, expect, it } from 'vitest';
import { parseApiTime } from './time';

describe('parseApiTime', () => {
  it.each([
    ['2026-02-21 10:00:00.123', '2026-02-21T10:00:00.123Z'],
    ['2026-02-21T10:00:00+00:00', '2026-02-21T10:00:00.000Z'],
    ['2026-02-21T12:00:00+02:00', '2026-02-21T10:00:00.000Z'],
    ['2026-02-21T10:00:00Z', '2026-02-21T10:00:00.000Z'],
  ])('reads %s', (text, iso) => {
    expect(parseApiTime(text)?.toISOString()).toBe(iso);
  });

  it('answers nothing for what is not a time', () => {
    expect(parseApiTime('soon')).toBeNull();
  });
});
