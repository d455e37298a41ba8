// The look of the page from the settings: light or dark (or the system's),
// the active theme's colour overrides as CSS custom properties of the root,
// and the interface language.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useSyncExternalStore } from 'react';
import { api } from '../api/endpoints';
import type { ThemeColorOverrides, ThemeMode } from '../api/records';
import { setLocale } from '../i18n';
import { localeFor } from '../i18n/locale';

const darkQuery = '(prefers-color-scheme: dark)';

function useSystemDark(): boolean {
  return useSyncExternalStore(
    (notify) => {
      const m = window.matchMedia?.(darkQuery);
      m?.addEventListener('change', notify);
      return () => m?.removeEventListener('change', notify);
    },
    () => window.matchMedia?.(darkQuery).matches ?? false,
  );
}

export function resolvedScheme(mode: ThemeMode | undefined, systemDark: boolean): 'light' | 'dark' {
  if (mode === 'LIGHT') return 'light';
  if (mode === 'DARK') return 'dark';
  return systemDark ? 'dark' : 'light';
}

// "text_high" → "--text-high".
export function overrideProperties(colors: ThemeColorOverrides | undefined): [string, string][] {
  if (!colors) return [];
  return Object.entries(colors)
    .filter((e): e is [string, string] => typeof e[1] === 'string')
    .map(([k, v]) => [`--${k.replace(/_/g, '-')}`, v]);
}

export function useAppearance(enabled: boolean) {
  const info = useQuery({ queryKey: ['info'], queryFn: api.info, enabled });
  const theme = useQuery({ queryKey: ['theme'], queryFn: api.theme, enabled });
  const systemDark = useSystemDark();
  const config = info.data?.config;

  useEffect(() => {
    document.documentElement.dataset.theme = resolvedScheme(config?.theme, systemDark);
  }, [config?.theme, systemDark]);

  useEffect(() => {
    if (config) setLocale(localeFor(config.language));
  }, [config]);

  useEffect(() => {
    const file = theme.data;
    const active = file?.themes.find((x) => x.id === file.active_theme_id);
    const props = overrideProperties(active?.colors);
    const root = document.documentElement.style;
    for (const [k, v] of props) root.setProperty(k, v);
    return () => props.forEach(([k]) => root.removeProperty(k));
  }, [theme.data]);

  // A settings file the backend cannot serve leaves the defaults, not a blank page.
  return { ready: !info.isPending || info.isError, error: info.error };
}
