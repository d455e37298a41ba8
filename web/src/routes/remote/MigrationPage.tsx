// Moving local projects, with their tasks, pull requests and attempts, into an
// organization: the choice, the run (one request that answers when all four
// kinds are moved) and its report. A repeated run moves only what is left.
import { useMutation } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router-dom';
import { useProjects } from '../../api/lists';
import { queryClient } from '../../api/queryClient';
import { remoteApi, type MigrationReport } from '../../api/remote';
import { Loading } from '../../components/Loading';
import { errorText } from '../../components/toast';
import { RemoteNav } from './AccountPage';
import { useOrganizations } from './OrganizationsPage';
import { SharedNotice, SignedOutNotice } from './SharedNotice';
import { useCurrentOrganization } from './currentOrganization';
import { useLoginStatus } from './signIn';
import './remote.css';

const kinds = ['projects', 'tasks', 'pr_merges', 'workspaces'] as const;

export default function MigrationPage() {
  const { t } = useTranslation();
  const status = useLoginStatus();
  const signedIn = !!status.data?.logged_in;
  const orgs = useOrganizations(signedIn);
  const [current] = useCurrentOrganization();
  const [orgChoice, setOrgChoice] = useState('');
  const orgPicker = useId();
  const { projects } = useProjects();
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const orgId = orgChoice || current || orgs.data?.organizations[0]?.id || '';
  const run = useMutation({
    mutationFn: () => remoteApi.migrate(orgId, [...chosen]),
    onSuccess: () => void queryClient.invalidateQueries({ queryKey: ['remote'] }),
  });
  const toggle = (id: string) =>
    setChosen((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  return (
    <section className="page" aria-labelledby="migrate-title">
      <h2 id="migrate-title">{t('remote.migrateTitle')}</h2>
      <RemoteNav />
      <p>{t('remote.migrateIntro')}</p>
      {status.data && !signedIn && <SignedOutNotice />}
      {orgs.error && <SharedNotice error={orgs.error} />}
      {orgs.data && (
        <form
          className="form"
          onSubmit={(e) => {
            e.preventDefault();
            run.mutate();
          }}
        >
          <label htmlFor={orgPicker}>{t('remote.organization')}</label>
          <select id={orgPicker} value={orgId} onChange={(e) => setOrgChoice(e.target.value)}>
            {orgs.data.organizations.map((o) => (
              <option key={o.id} value={o.id}>
                {o.name}
              </option>
            ))}
          </select>
          <fieldset className="migrate-projects">
            <legend>{t('remote.projectsToMove')}</legend>
            {projects.map((p) => (
              <label key={p.id} className="check">
                <input type="checkbox" checked={chosen.has(p.id)} onChange={() => toggle(p.id)} />
                {p.name}
                {p.remote_project_id && <span className="hint"> {t('remote.alreadyShared')}</span>}
              </label>
            ))}
            {projects.length === 0 && <p className="hint">{t('remote.noLocalProjects')}</p>}
          </fieldset>
          {run.error && (
            <p className="form-error" role="alert">
              {errorText(run.error)}
            </p>
          )}
          <button type="submit" className="primary" disabled={run.isPending || chosen.size === 0 || !orgId}>
            {t('remote.startMigration')}
          </button>
        </form>
      )}
      {run.isPending && (
        <div role="status" className="migration-progress">
          <Loading />
          <p>{t('remote.migrating', { count: chosen.size })}</p>
        </div>
      )}
      {run.data && <Report report={run.data.report} orgId={orgId} />}
    </section>
  );
}

function Report({ report, orgId }: { report: MigrationReport; orgId: string }) {
  const { t } = useTranslation();
  return (
    <section aria-labelledby="report-title">
      <h3 id="report-title">{t('remote.migrationDone')}</h3>
      <table className="remote-table">
        <thead>
          <tr>
            <th scope="col">{t('remote.kind')}</th>
            <th scope="col">{t('remote.total')}</th>
            <th scope="col">{t('remote.moved')}</th>
            <th scope="col">{t('remote.skipped')}</th>
            <th scope="col">{t('remote.failed')}</th>
          </tr>
        </thead>
        <tbody>
          {kinds.map((k) => (
            <tr key={k}>
              <th scope="row">{t(`remote.kindName.${k}`)}</th>
              <td>{report[k].total}</td>
              <td>{report[k].migrated}</td>
              <td>{report[k].skipped}</td>
              <td>{report[k].failed}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {report.warnings.length > 0 && (
        <>
          <h4>{t('remote.warnings')}</h4>
          <ul>
            {report.warnings.map((w, i) => (
              <li key={i}>{w}</li>
            ))}
          </ul>
        </>
      )}
      <Link to={`/remote/organizations/${orgId}/projects`}>{t('remote.sharedProjects')}</Link>
    </section>
  );
}
