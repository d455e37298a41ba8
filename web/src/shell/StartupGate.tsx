// While the backend says it is starting, the in-page splash; then the
// application, in the language and theme of the settings.
import { useQuery } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { api } from '../api/endpoints';
import { ApiError } from '../api/client';
import { useAppearance } from './appearance';

const phaseKeys = [
  'startingBackend',
  'backingUpData',
  'connectingServices',
  'preparingWorkspace',
  'loadingExtensions',
  'loadingApp',
] as const;

export function StartupGate({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const startup = useQuery({
    queryKey: ['startup-status'],
    queryFn: api.startupStatus,
    refetchInterval: (q) => (q.state.data?.ready ? false : 300),
    retry: true,
    retryDelay: 300,
  });
  const ready = startup.data?.ready === true;
  const appearance = useAppearance(ready);
  if (appearance.error instanceof ApiError && appearance.error.status === 401) {
    return (
      <main className="empty-state" role="alert">
        <p>{t('app.sessionMissing')}</p>
      </main>
    );
  }
  if (!ready || !appearance.ready) {
    const phase = Math.min(startup.data?.phase ?? 0, phaseKeys.length - 1);
    return (
      <main className="splash" aria-busy="true">
        <div className="splash-logo" aria-hidden="true">
          Z
        </div>
        <h1>{t('app.name')}</h1>
        <p>{t('splash.subtitle')}</p>
        <p role="status">{t(`splash.${phaseKeys[phase]!}`)}</p>
        <div className="splash-track">
          <div className="splash-bar" style={{ width: `${((phase + 1) / phaseKeys.length) * 100}%` }} />
        </div>
      </main>
    );
  }
  return <>{children}</>;
}
