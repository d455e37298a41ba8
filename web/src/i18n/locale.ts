// The catalogs and the choice among them, without the i18n library, so the
// splash can read them too.
import type { UiLanguage } from '../api/records';
import { en } from './en';
import { zhHans } from './zh-Hans';

export type Locale = 'en' | 'zh-Hans';

export const catalogs = { en, 'zh-Hans': zhHans } as const;

// The locale for a settings language: Simplified Chinese, else English; BROWSER
// follows the browser's own language.
export function localeFor(language: UiLanguage | undefined, browser: string = navigator.language): Locale {
  if (language === 'ZH_HANS') return 'zh-Hans';
  if (language && language !== 'BROWSER') return 'en';
  const b = browser.toLowerCase();
  return b.startsWith('zh') && !/^zh-(tw|hk|mo|hant)/.test(b) ? 'zh-Hans' : 'en';
}
