// The interface language through i18next: every text from the one catalog
// (./en.ts and its translations), English where a language has none.
import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';
import { catalogs, localeFor, type Locale } from './locale';

void i18next.use(initReactI18next).init({
  resources: { en: { translation: catalogs.en }, 'zh-Hans': { translation: catalogs['zh-Hans'] } },
  lng: localeFor(undefined),
  fallbackLng: 'en',
  interpolation: { escapeValue: false },
});

export function setLocale(locale: Locale): void {
  if (i18next.language !== locale) void i18next.changeLanguage(locale);
  document.documentElement.lang = locale;
}

export default i18next;
