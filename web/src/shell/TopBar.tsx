// The top bar: where the user is, search and filters of the board, the
// connection state, and the shortcuts' help.
import { useQuery } from '@tanstack/react-query';
import { useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useParams, useSearchParams } from 'react-router-dom';
import { ApiError } from '../api/client';
import { api } from '../api/endpoints';
import { useProjects } from '../api/lists';
import { useConnectionState } from '../api/useLive';
import { useShortcut } from './shortcuts';
import { SignInState } from '../routes/remote/SignInState';

export type BoardFilter = 'all' | 'running' | 'failed';

export function TopBar({ onHelp }: { onHelp: () => void }) {
  const { t } = useTranslation();
  const { projectId } = useParams();
  const { projects } = useProjects();
  const project = projects.find((p) => p.id === projectId);
  const [params, setParams] = useSearchParams();
  const search = useRef<HTMLInputElement>(null);
  const connection = useConnectionState();
  // A backend started again makes a new token: this page's session is then gone for good.
  const session = useQuery({
    queryKey: ['session-check'],
    queryFn: api.info,
    enabled: connection === 'reconnecting',
    refetchInterval: 3000,
    retry: false,
  });
  const sessionGone = connection === 'reconnecting' && session.error instanceof ApiError && session.error.status === 401;
  useShortcut('/', () => search.current?.focus(), !!project);
  useShortcut('c', () => openCreate(), !!project);

  const update = (key: string, value: string) =>
    setParams(
      (p) => {
        if (value) p.set(key, value);
        else p.delete(key);
        return p;
      },
      { replace: true },
    );
  const openCreate = () => update('create', '1');

  return (
    <header className="topbar">
      <h1 className="topbar-title">{project?.name ?? t('app.name')}</h1>
      {project && (
        <>
          <input
            ref={search}
            type="search"
            className="search"
            aria-label={t('topbar.search')}
            placeholder={t('topbar.searchPlaceholder')}
            value={params.get('q') ?? ''}
            onChange={(e) => update('q', e.target.value)}
          />
          <label className="filter">
            <span>{t('board.filterLabel')}</span>
            <select value={params.get('show') ?? 'all'} onChange={(e) => update('show', e.target.value === 'all' ? '' : e.target.value)}>
              <option value="all">{t('board.filterAll')}</option>
              <option value="running">{t('board.filterRunning')}</option>
              <option value="failed">{t('board.filterFailed')}</option>
            </select>
          </label>
          <button type="button" className="primary" onClick={openCreate}>
            + {t('topbar.newTask')}
          </button>
          <Link className="button" to={`/projects/${project.id}/settings`}>
            {t('topbar.projectSettings')}
          </Link>
        </>
      )}
      <span className={`connection connection-${connection}`} role="status">
        {sessionGone ? t('app.sessionMissing') : t(`connection.${connection}`)}
      </span>
      <SignInState />
      <button type="button" className="icon" aria-label={t('topbar.shortcuts')} onClick={onHelp}>
        ?
      </button>
    </header>
  );
}
