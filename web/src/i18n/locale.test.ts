import { describe, expect, it } from 'vitest';
import { catalogs, localeFor } from './locale';

describe('localeFor', () => {
  it.each([
    ['ZH_HANS', 'en-US', 'zh-Hans'],
    ['EN', 'zh-CN', 'en'],
    ['JA', 'ja', 'en'],
    ['ZH_HANT', 'zh-TW', 'en'],
    ['BROWSER', 'zh-CN', 'zh-Hans'],
    ['BROWSER', 'zh-TW', 'en'],
    ['BROWSER', 'fr-FR', 'en'],
    [undefined, 'zh', 'zh-Hans'],
  ] as const)('%s with browser %s is %s', (language, browser, locale) => {
    expect(localeFor(language, browser)).toBe(locale);
  });
});

// Every text in both languages, with the same placeholders.
function keys(o: object, prefix = ''): string[] {
  return Object.entries(o).flatMap(([k, v]) => (typeof v === 'string' ? [`${prefix}${k}`] : keys(v, `${prefix}${k}.`)));
}
function at(o: object, path: string): string {
  return path.split('.').reduce((x: any, k) => x[k], o);
}
it('the Chinese catalog has every English text, with its placeholders', () => {
  for (const key of keys(catalogs.en)) {
    const placeholders = (s: string) => (s.match(/{{\w+}}/g) ?? []).sort();
    expect(placeholders(at(catalogs['zh-Hans'], key)), key).toEqual(placeholders(at(catalogs.en, key)));
  }
});
