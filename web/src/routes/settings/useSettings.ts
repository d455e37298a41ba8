// The settings record as the backend holds it, and saving it whole: every
// screen that changes a setting goes through here, so the look and the
// language follow at once.
import { useMutation, useQuery } from '@tanstack/react-query';
import { queryClient } from '../../api/queryClient';
import { api } from '../../api/endpoints';
import { settingsApi, type Settings, type SystemInfoFull } from '../../api/settings';

// The same query the shell's appearance reads.
const infoKey = ['info'];

export function useSystemInfo() {
  return useQuery({ queryKey: infoKey, queryFn: api.info });
}

// The browser's language travels with every save: the backend words its
// notifications and agents' texts by it while the language follows the browser.
function withBrowserLocale(config: Settings): Settings {
  return { ...config, detected_browser_locale: navigator.language || config.detected_browser_locale };
}

export function useSaveSettings(onSaved?: (saved: Settings) => void) {
  return useMutation({
    mutationFn: (config: Settings) => settingsApi.saveConfig(withBrowserLocale(config)),
    onSuccess: (saved) => {
      const before = queryClient.getQueryData<SystemInfoFull>(infoKey)?.config;
      // The desktop's menus are worded in the settings' language too.
      if (before && before.language !== saved.language)
        void window.__ZELQO__?.invoke('update_app_menu').catch(() => {});
      queryClient.setQueryData<SystemInfoFull>(infoKey, (old) => (old ? { ...old, config: saved } : old));
      void queryClient.invalidateQueries({ queryKey: infoKey });
      onSaved?.(saved);
    },
  });
}
