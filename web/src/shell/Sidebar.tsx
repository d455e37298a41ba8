import { useTranslation } from 'react-i18next';
import { NavLink } from 'react-router-dom';
import { useProjects } from '../api/lists';

// The screens beside the board, by what a user goes to them for.
const groups = [
  { heading: 'sidebar.work', links: [['/tags', 'sidebar.tags'], ['/remote/organizations', 'remote.sidebarLink'], ['/peers', 'peers.sidebarLink']] },
  {
    heading: 'sidebar.automation',
    links: [['/assistant', 'assistant.nav'], ['/schedules', 'planning.jobs.nav'], ['/plans', 'planning.plans.nav'], ['/signals', 'signals.navSignals'], ['/work-items', 'signals.navWorkItems']],
  },
  { heading: 'sidebar.knowledge', links: [['/memory', 'knowledge.navMemory'], ['/code-index', 'knowledge.navCodeIndex']] },
  { heading: 'sidebar.extensions', links: [['/skills', 'skills.navSkills'], ['/marketplace', 'skills.navMarketplace'], ['/mcp', 'skills.navMcp']] },
  { heading: 'sidebar.zelqo', links: [['/usage', 'usage.nav'], ['/settings', 'settings.title']] },
] as const;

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
      {groups.map((g) => (
        <section key={g.heading} aria-label={t(g.heading)}>
          <h2 className="sidebar-heading">{t(g.heading)}</h2>
          {g.links.map(([to, label]) => (
            <NavLink key={to} className="sidebar-action" to={to}>
              {t(label)}
            </NavLink>
          ))}
        </section>
      ))}
    </nav>
  );
}
