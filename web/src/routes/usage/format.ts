// Figures in the reader's language.
export const tokens = (n: number, locale: string) => n.toLocaleString(locale);
export const usd = (n: number, locale: string) =>
  n.toLocaleString(locale, { style: 'currency', currency: 'USD', maximumFractionDigits: n !== 0 && Math.abs(n) < 1 ? 4 : 2 });
export const percent = (ratio: number, locale: string) => ratio.toLocaleString(locale, { style: 'percent', maximumFractionDigits: 1 });
