// The application's version and its updates (through the desktop window),
// and what the backend says about itself and this machine.
import { useTranslation } from 'react-i18next';
import { useId } from 'react';
import { errorText } from '../../components/toast';
import { checkForUpdates, hasDesktop, restartToUpdate, useUpdater } from './updater';
import { useSystemInfo } from './useSettings';

export function About() {
  const { t } = useTranslation();
  const id = useId();
  const info = useSystemInfo();
  const updater = useUpdater();
  const u = (k: string, values: Record<string, string | number> = {}) => t(`settings.updates.${k}`, values);
  const a = (k: string) => t(`settings.about.${k}`);
  const data = info.data;
  return (
    <section className="settings-card" aria-labelledby={id}>
      <h3 id={id}>{a('title')}</h3>
      {info.isError && <p className="form-error">{errorText(info.error)}</p>}
      {data && (
        <dl className="facts">
          <dt>{a('version')}</dt>
          <dd>{data.config.last_app_version ?? '—'}</dd>
          <dt>{a('system')}</dt>
          <dd>
            {data.environment.os_type} {data.environment.os_version} ({data.environment.os_architecture},{' '}
            {data.environment.bitness})
          </dd>
          <dt>{a('account')}</dt>
          <dd>{data.login_status.status === 'loggedin' ? a('loggedIn') : a('loggedOut')}</dd>
          <dt>{a('analyticsId')}</dt>
          <dd>
            <code>{data.analytics_user_id}</code>
          </dd>
          <dt>{a('agents')}</dt>
          <dd>
            {Object.keys(data.executors).sort().join(', ')}
          </dd>
          <dt>{a('capabilities')}</dt>
          <dd>
            {Object.entries(data.capabilities)
              .filter(([, caps]) => caps.length > 0)
              .map(([agent, caps]) => `${agent}: ${caps.join(', ')}`)
              .join('; ') || '—'}
          </dd>
        </dl>
      )}

      <h4>{u('title')}</h4>
      {!hasDesktop() ? (
        <p className="hint">{u('browserOnly')}</p>
      ) : (
        <>
          <button type="button" onClick={() => void checkForUpdates()} disabled={updater.phase === 'checking' || updater.phase === 'downloading'}>
            {u('check')}
          </button>
          <div role="status">
            {updater.phase === 'checking' && u('checking')}
            {updater.phase === 'current' && u('current')}
            {updater.phase === 'available' && u('available', { version: updater.version })}
            {updater.phase === 'downloading' && (
              <>
                {u('downloading', { percent: Math.round(updater.percentage) })}
                <progress max={100} value={updater.percentage} aria-label={u('progress')} />
              </>
            )}
            {updater.phase === 'ready' && (
              <>
                {u('ready')}{' '}
                <button type="button" onClick={() => void restartToUpdate()}>
                  {u('restart')}
                </button>
              </>
            )}
          </div>
          {updater.phase === 'error' && (
            <p className="form-error" role="alert">
              {updater.message}
            </p>
          )}
        </>
      )}
    </section>
  );
}
