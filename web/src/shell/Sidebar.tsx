import { useTranslation } from 'react-i18next';
import { NavLink } from 'react-router-dom';
import { useProjects } from '../api/lists';

export function Sidebar() {
  const { t } = useTranslation();
  const { projects, loaded } = useProjects();
  return (
    <nav className="sidebar" aria-label={t('sidebar.projects')}>
      <div className="brand">{t('app.name')}</div>
      <h2 className="sidebar-heading">{t('sidebar.projects')}</h2>
      <ul className="project-list">
        {projects.map((p) => (
          <li key={p.id}>
            <NavLink to={`/projects/${p.id}`}>{p.name}</NavLink>
          </li>
        ))}
      </ul>
      {loaded && projects.length === 0 && <p className="hint">{t('sidebar.noProjects')}</p>}
      <NavLink className="sidebar-action" to="/projects/new">
        + {t('sidebar.newProject')}
      </NavLink>
      <NavLink className="sidebar-action" to="/tags">
        {t('sidebar.tags')}
      </NavLink>
      <NavLink className="sidebar-action" to="/assistant">
        {t('assistant.nav')}
      </NavLink>
      <NavLink className="sidebar-action" to="/schedules">
        {t('planning.jobs.nav')}
      </NavLink>
      <NavLink className="sidebar-action" to="/plans">
        {t('planning.plans.nav')}
      </NavLink>
      <NavLink className="sidebar-action" to="/usage">
        {t('usage.nav')}
      </NavLink>
    </nav>
  );
}
