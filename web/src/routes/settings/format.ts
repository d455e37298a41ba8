// How sizes and times of files read in the operations screens.
import i18next from '../../i18n';

export function formatBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KiB`;
  return `${(n / 1024 / 1024).toFixed(1)} MiB`;
}

export function formatTime(secs: number): string {
  return new Date(secs * 1000).toLocaleString(i18next.language);
}
