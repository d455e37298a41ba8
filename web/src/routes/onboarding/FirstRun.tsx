// Sends a user whose settings still ask for the first run to it, from any
// address; after an update, says what version now runs until acknowledged.
import { useTranslation } from 'react-i18next';
import { Navigate, useLocation } from 'react-router-dom';
import { Dialog } from '../../components/Dialog';
import { notifyError } from '../../components/toast';
import { useSaveSettings, useSystemInfo } from '../settings/useSettings';
import { needsFirstRun } from './firstRun';

export function FirstRun() {
  const { t } = useTranslation();
  const info = useSystemInfo();
  const location = useLocation();
  const save = useSaveSettings();
  const config = info.data?.config;
  if (!config) return null;
  if (needsFirstRun(config)) return location.pathname === '/onboarding' ? null : <Navigate to="/onboarding" replace />;
  if (!config.show_release_notes) return null;
  const dismiss = () => save.mutate({ ...config, show_release_notes: false }, { onError: notifyError });
  return (
    <Dialog title={t('onboarding.releaseTitle')} onClose={dismiss}>
      <p>{t('onboarding.releaseText', { version: config.last_app_version ?? '' })}</p>
      <div className="dialog-actions">
        <button type="button" className="primary" onClick={dismiss}>
          {t('onboarding.releaseOk')}
        </button>
      </div>
    </Dialog>
  );
}
