import { describe, expect, it } from 'vitest';
import { dayList, isoDay, perDay } from './days';

describe('usage days', () => {
  it('lists every day of a period, across a month end', () => {
    expect(dayList('2026-01-30', '2026-02-02')).toEqual(['2026-01-30', '2026-01-31', '2026-02-01', '2026-02-02']);
    expect(dayList('2026-02-02', '2026-02-01')).toEqual([]);
  });

  it('puts each day’s figure in its place and zero where there is none', () => {
    const stat = (group_key: string, total_tokens: number) => ({
      group_key,
      total_tokens,
      total_input_tokens: 0,
      total_output_tokens: 0,
      total_thinking_tokens: 0,
      total_estimated_cost_usd: 0,
      record_count: 1,
    });
    expect(perDay(['2026-01-01', '2026-01-02', '2026-01-03'], [stat('2026-01-03', 7), stat('2026-01-01', 5)], (s) => s.total_tokens)).toEqual([5, 0, 7]);
  });

  it('counts days from a local date', () => {
    expect(isoDay(-1, new Date(2026, 2, 1, 12))).toBe('2026-02-28');
  });
});
