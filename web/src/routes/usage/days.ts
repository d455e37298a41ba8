// The days of a period and the figures of each, zero where nothing was
// recorded, for a chart over time.
import type { GroupedStat } from '../../api/usage';

export function dayList(from: string, to: string): string[] {
  const out: string[] = [];
  const end = new Date(`${to}T00:00:00Z`).getTime();
  for (let t = new Date(`${from}T00:00:00Z`).getTime(); t <= end && out.length < 1000; t += 86_400_000)
    out.push(new Date(t).toISOString().slice(0, 10));
  return out;
}

export function perDay(days: string[], stats: GroupedStat[], pick: (s: GroupedStat) => number): number[] {
  const byDay = new Map(stats.map((s) => [s.group_key, s]));
  return days.map((d) => {
    const s = byDay.get(d);
    return s ? pick(s) : 0;
  });
}

// YYYY-MM-DD of a local date, `offset` days from today.
export function isoDay(offset = 0, now = new Date()): string {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

// The API's bounds for a period of whole days: records are stamped in UTC text.
export function periodBounds(from: string, to: string): { from_date: string; to_date: string } {
  return { from_date: `${from} 00:00:00`, to_date: `${to} 23:59:59.999` };
}
