// The shared projects of one organization, each with the local project it is
// linked to (the one migrated into it), and the switch to another
// organization.
import { useQuery } from '@tanstack/react-query';
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate, useParams } from 'react-router-dom';
import { useProjects } from '../../api/lists';
import { remoteApi } from '../../api/remote';
import { Loading } from '../../components/Loading';
import { RemoteNav } from './AccountPage';
import { useOrganizations } from './OrganizationsPage';
import { SharedNotice } from './SharedNotice';
import { useCurrentOrganization } from './currentOrganization';
import './remote.css';

export default function SharedProjectsPage() {
  const { t } = useTranslation();
  const { orgId = '' } = useParams();
  const navigate = useNavigate();
  const orgs = useOrganizations();
  const [, setCurrent] = useCurrentOrganization();
  const { projects: local } = useProjects();
  const remote = useQuery({ queryKey: ['remote', 'projects', orgId], queryFn: () => remoteApi.projects(orgId), retry: false });
  useEffect(() => setCurrent(orgId), [orgId, setCurrent]);
  const org = orgs.data?.organizations.find((o) => o.id === orgId);

  return (
    <section className="page" aria-labelledby="shared-title">
      <h2 id="shared-title">{t('remote.sharedProjectsOf', { org: org?.name ?? '…' })}</h2>
      <RemoteNav />
      {orgs.data && (
        <label className="filter">
          <span>{t('remote.organization')}</span>
          <select value={orgId} onChange={(e) => navigate(`/remote/organizations/${e.target.value}/projects`)}>
            {orgs.data.organizations.map((o) => (
              <option key={o.id} value={o.id}>
                {o.name}
              </option>
            ))}
          </select>
        </label>
      )}
      {remote.isPending && <Loading />}
      {remote.error && <SharedNotice error={remote.error} />}
      {remote.data && (
        <table className="remote-table">
          <thead>
            <tr>
              <th scope="col">{t('remote.sharedProject')}</th>
              <th scope="col">{t('remote.linkedLocal')}</th>
            </tr>
          </thead>
          <tbody>
            {remote.data.projects.map((p) => {
              const linked = local.filter((l) => l.remote_project_id === p.id);
              return (
                <tr key={p.id}>
                  <th scope="row">
                    <Link to={`/remote/projects/${p.id}`}>{p.name}</Link>
                  </th>
                  <td>
                    {linked.length === 0 ? (
                      <span className="hint">{t('remote.notLinked')}</span>
                    ) : (
                      linked.map((l) => (
                        <Link key={l.id} to={`/projects/${l.id}`}>
                          {l.name}
                        </Link>
                      ))
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      {remote.data?.projects.length === 0 && (
        <p className="hint">
          {t('remote.noSharedProjects')} <Link to="/remote/migrate">{t('remote.migrateTitle')}</Link>
        </p>
      )}
    </section>
  );
}
