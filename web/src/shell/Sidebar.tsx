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
      <NavLink className="sidebar-action" to="/remote/organizations">
        {t('remote.sidebarLink')}
      </NavLink>
      <NavLink className="sidebar-action" to="/peers">
        {t('peers.sidebarLink')}
      </NavLink>
      <NavLink className="sidebar-action" to="/settings">
        {t('settings.title')}
      </NavLink>
      <NavLink className="sidebar-action" to="/memory">
        {t('knowledge.navMemory')}
      </NavLink>
      <NavLink className="sidebar-action" to="/code-index">
        {t('knowledge.navCodeIndex')}
      </NavLink>
      <NavLink className="sidebar-action" to="/skills">
        {t('skills.navSkills')}
      </NavLink>
      <NavLink className="sidebar-action" to="/marketplace">
        {t('skills.navMarketplace')}
      </NavLink>
      <NavLink className="sidebar-action" to="/mcp">
        {t('skills.navMcp')}
      </NavLink>
      <NavLink className="sidebar-action" to="/signals">
        {t('signals.navSignals')}
      </NavLink>
      <NavLink className="sidebar-action" to="/work-items">
        {t('signals.navWorkItems')}
      </NavLink>
    </nav>
  );
}
