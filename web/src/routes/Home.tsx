// The start page: the first project's board, or a welcome with the ways to
// make the first project.
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, Navigate } from 'react-router-dom';
import { useProjects } from '../api/lists';
import { Loading } from '../components/Loading';
import { reportToLog } from '../shell/desktop';

export function Home() {
  const { t } = useTranslation();
  const { projects, loaded } = useProjects();
  const empty = loaded && projects.length === 0;
  useEffect(() => {
    if (empty) reportToLog('web UI ready: board shown');
  }, [empty]);

  if (!loaded) return <Loading />;
  if (projects[0]) return <Navigate to={`/projects/${projects[0].id}`} replace />;
  return (
    <section className="empty-state" aria-labelledby="welcome">
      <h2 id="welcome">{t('board.welcome')}</h2>
      <p>{t('board.noProject')}</p>
      <Link className="button primary" to="/projects/new">
        + {t('project.create')}
      </Link>
    </section>
  );
}
