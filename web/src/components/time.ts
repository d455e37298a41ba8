// Times from the API in the reader's language. The database writes some
// without a zone ("2026-02-21 10:00:00.123"): those are UTC.
export function parseApiTime(text: string): Date | null {
  const zoned = /[zZ]|[+-]\d\d:?\d\d$/.test(text) ? text : `${text.replace(' ', 'T')}Z`;
  const when = new Date(zoned);
  return Number.isNaN(when.getTime()) ? null : when;
}

// A time the API gave as text, or as seconds since the epoch, in `locale`;
// the date or the time of day alone when `part` says so.
export function formatTime(
  value: string | number | null | undefined,
  locale: string,
  part: 'both' | 'date' | 'time' = 'both',
): string {
  if (value === null || value === undefined || value === '') return '';
  const when = typeof value === 'number' ? new Date(value * 1000) : parseApiTime(value);
  if (!when) return String(value);
  if (part === 'date') return when.toLocaleDateString(locale);
  if (part === 'time') return when.toLocaleTimeString(locale);
  return when.toLocaleString(locale);
}
