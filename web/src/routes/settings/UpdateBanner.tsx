// A line across every screen while an update waits for the user: a forced
// one to install, or one downloaded and ready for the restart.
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { checkForUpdates, listenToUpdater, restartToUpdate, useUpdater } from './updater';

export function UpdateBanner() {
  const { t } = useTranslation();
  const updater = useUpdater();
  useEffect(listenToUpdater, []);
  if (updater.phase === 'ready')
    return (
      <div className="update-banner" role="status">
        {t('settings.updates.ready')}{' '}
        <button type="button" onClick={() => void restartToUpdate()}>
          {t('settings.updates.restart')}
        </button>
      </div>
    );
  if (updater.phase === 'available' && updater.force)
    return (
      <div className="update-banner" role="alert">
        {t('settings.updates.forced', { version: updater.version })}{' '}
        <button type="button" onClick={() => void checkForUpdates()}>
          {t('settings.updates.install')}
        </button>
      </div>
    );
  return null;
}
