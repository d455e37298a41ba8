// Times from the API in the reader's language. The database writes some
// without a zone ("2026-02-21 10:00:00.123"): those are UTC.
export function parseApiTime(text: string): Date | null {
  const zoned = /[zZ]|[+-]\d\d:?\d\d$/.test(text) ? text : `${text.replace(' ', 'T')}Z`;
  const when = new Date(zoned);
  return Number.isNaN(when.getTime()) ? null : when;
}

export function formatTime(text: string | null | undefined, locale: string): string {
  if (!text) return '';
  const when = parseApiTime(text);
  return when ? when.toLocaleString(locale) : text;
}
