// The start page: the first project's board, or a welcome with the ways to
// make the first project.
import { useMutation } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, Navigate } from 'react-router-dom';
import { api } from '../api/endpoints';
import { useProjects } from '../api/lists';
import { Loading } from '../components/Loading';
import { notifyError } from '../components/toast';
import { reportToLog } from '../shell/desktop';
import { queryClient } from '../api/queryClient';

export function Home() {
  const { t } = useTranslation();
  const { projects, loaded } = useProjects();
  const [started, setStarted] = useState(false);
  // The settings' acknowledgement is what starts the backend's own project set-up.
  const setup = useMutation({
    mutationFn: async () => {
      const info = await queryClient.fetchQuery({ queryKey: ['info'], queryFn: api.info });
      await api.updateConfig({ ...info.config, disclaimer_acknowledged: true });
    },
    onSuccess: () => {
      setStarted(true);
      void queryClient.invalidateQueries({ queryKey: ['info'] });
    },
    onError: notifyError,
  });
  const empty = loaded && projects.length === 0;
  useEffect(() => {
    if (empty) reportToLog('web UI ready: board shown');
  }, [empty]);

  if (!loaded) return <Loading />;
  if (projects[0]) return <Navigate to={`/projects/${projects[0].id}`} replace />;
  const info = queryClient.getQueryData<Awaited<ReturnType<typeof api.info>>>(['info']);
  return (
    <section className="empty-state" aria-labelledby="welcome">
      <h2 id="welcome">{t('board.welcome')}</h2>
      <p>{t('board.noProject')}</p>
      <Link className="button primary" to="/projects/new">
        + {t('project.create')}
      </Link>
      {info && !info.config.disclaimer_acknowledged && !started && (
        <>
          <p>{t('board.welcomeText')}</p>
          <button type="button" onClick={() => setup.mutate()} disabled={setup.isPending}>
            {t('board.autoSetup')}
          </button>
        </>
      )}
      {started && <p role="status">{t('board.autoSetupStarted')}</p>}
    </section>
  );
}
