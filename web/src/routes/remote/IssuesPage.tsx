// The issues of one shared project: listed by status, filtered by status,
// priority and words, created, and opened to be changed or to have local
// attempts linked to them.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useParams } from 'react-router-dom';
import { queryClient } from '../../api/queryClient';
import { priorities, remoteApi, type Issue, type IssuePriority, type ProjectStatus } from '../../api/remote';
import { Loading } from '../../components/Loading';
import { errorText } from '../../components/toast';
import { RemoteNav } from './AccountPage';
import { IssueDialog } from './IssueDialog';
import { SharedNotice } from './SharedNotice';
import './remote.css';

export function issuesKey(projectId: string) {
  return ['remote', 'issues', projectId];
}

export default function IssuesPage() {
  const { t } = useTranslation();
  const { projectId = '' } = useParams();
  const project = useQuery({
    queryKey: ['remote', 'project', projectId],
    queryFn: () => remoteApi.project(projectId),
    retry: false,
  });
  const statuses = useQuery({
    queryKey: ['remote', 'statuses', projectId],
    queryFn: () => remoteApi.statuses(projectId),
    retry: false,
  });
  const issues = useQuery({ queryKey: issuesKey(projectId), queryFn: () => remoteApi.issues(projectId), retry: false });
  const [statusFilter, setStatusFilter] = useState('');
  const [priorityFilter, setPriorityFilter] = useState('');
  const [words, setWords] = useState('');
  const [open, setOpen] = useState<string | null>(null);

  const visibleStatuses = useMemo(
    () => [...(statuses.data?.project_statuses ?? [])].sort((a, b) => a.sort_order - b.sort_order),
    [statuses.data],
  );
  const shown = useMemo(() => {
    const needle = words.trim().toLowerCase();
    return (issues.data?.issues ?? []).filter(
      (i) =>
        (!statusFilter || i.status_id === statusFilter) &&
        (!priorityFilter || (priorityFilter === 'none' ? i.priority === null : i.priority === priorityFilter)) &&
        (!needle ||
          i.title.toLowerCase().includes(needle) ||
          i.simple_id.toLowerCase().includes(needle) ||
          (i.description ?? '').toLowerCase().includes(needle)),
    );
  }, [issues.data, statusFilter, priorityFilter, words]);
  const error = project.error ?? statuses.error ?? issues.error;
  const opened = issues.data?.issues.find((i) => i.id === open);

  return (
    <section className="page page-wide" aria-labelledby="issues-title">
      <h2 id="issues-title">{t('remote.issuesOf', { project: project.data?.name ?? '…' })}</h2>
      <RemoteNav />
      {project.data && (
        <p>
          <Link to={`/remote/organizations/${project.data.organization_id}/projects`}>{t('remote.backToProjects')}</Link>
        </p>
      )}
      {error && <SharedNotice error={error} />}
      {(issues.isPending || statuses.isPending) && !error && <Loading />}
      {issues.data && statuses.data && (
        <>
          <div className="form-row" role="search" aria-label={t('remote.filters')}>
            <input
              type="search"
              aria-label={t('remote.searchIssues')}
              placeholder={t('remote.searchIssues')}
              value={words}
              onChange={(e) => setWords(e.target.value)}
            />
            <label className="filter">
              <span>{t('remote.status')}</span>
              <select value={statusFilter} onChange={(e) => setStatusFilter(e.target.value)}>
                <option value="">{t('remote.any')}</option>
                {visibleStatuses.map((s) => (
                  <option key={s.id} value={s.id}>
                    {s.name}
                  </option>
                ))}
              </select>
            </label>
            <label className="filter">
              <span>{t('remote.priority')}</span>
              <select value={priorityFilter} onChange={(e) => setPriorityFilter(e.target.value)}>
                <option value="">{t('remote.any')}</option>
                <option value="none">{t('remote.noPriority')}</option>
                {priorities.map((p) => (
                  <option key={p} value={p}>
                    {t(`remote.priorityName.${p}`)}
                  </option>
                ))}
              </select>
            </label>
          </div>
          <IssueTable issues={shown} statuses={visibleStatuses} onOpen={setOpen} />
          <NewIssue projectId={projectId} statuses={visibleStatuses} />
        </>
      )}
      {opened && project.data && (
        <IssueDialog issue={opened} project={project.data} statuses={visibleStatuses} onClose={() => setOpen(null)} />
      )}
    </section>
  );
}

function IssueTable(props: { issues: Issue[]; statuses: ProjectStatus[]; onOpen: (id: string) => void }) {
  const { t } = useTranslation();
  const name = (id: string) => props.statuses.find((s) => s.id === id)?.name ?? '—';
  if (props.issues.length === 0) return <p className="hint">{t('remote.noIssues')}</p>;
  return (
    <table className="remote-table" aria-label={t('remote.issues')}>
      <thead>
        <tr>
          <th scope="col">{t('remote.issueId')}</th>
          <th scope="col">{t('remote.issueTitle')}</th>
          <th scope="col">{t('remote.status')}</th>
          <th scope="col">{t('remote.priority')}</th>
        </tr>
      </thead>
      <tbody>
        {props.issues.map((i) => (
          <tr key={i.id}>
            <td>{i.simple_id}</td>
            <th scope="row">
              <button type="button" className="link" onClick={() => props.onOpen(i.id)}>
                {i.title}
              </button>
            </th>
            <td>{name(i.status_id)}</td>
            <td>{i.priority ? t(`remote.priorityName.${i.priority}`) : '—'}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function NewIssue({ projectId, statuses }: { projectId: string; statuses: ProjectStatus[] }) {
  const { t } = useTranslation();
  const [title, setTitle] = useState('');
  const [statusId, setStatusId] = useState('');
  const [priority, setPriority] = useState<IssuePriority | ''>('');
  const [description, setDescription] = useState('');
  const status = statusId || statuses[0]?.id || '';
  const create = useMutation({
    mutationFn: () =>
      remoteApi.createIssue({
        project_id: projectId,
        status_id: status,
        title: title.trim(),
        description: description.trim() || null,
        priority: priority || null,
        sort_order: 0,
        extension_metadata: null,
      }),
    onSuccess: () => {
      setTitle('');
      setDescription('');
      void queryClient.invalidateQueries({ queryKey: issuesKey(projectId) });
    },
  });
  if (statuses.length === 0) return <p className="hint">{t('remote.noStatuses')}</p>;
  return (
    <form
      className="form"
      aria-labelledby="new-issue-title"
      onSubmit={(e) => {
        e.preventDefault();
        create.mutate();
      }}
    >
      <h3 id="new-issue-title">{t('remote.newIssue')}</h3>
      <label>
        {t('remote.issueTitle')}
        <input value={title} onChange={(e) => setTitle(e.target.value)} required />
      </label>
      <div className="form-row">
        <label>
          {t('remote.status')}
          <select value={status} onChange={(e) => setStatusId(e.target.value)}>
            {statuses.map((s) => (
              <option key={s.id} value={s.id}>
                {s.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('remote.priority')}
          <select value={priority} onChange={(e) => setPriority(e.target.value as IssuePriority | '')}>
            <option value="">{t('remote.noPriority')}</option>
            {priorities.map((p) => (
              <option key={p} value={p}>
                {t(`remote.priorityName.${p}`)}
              </option>
            ))}
          </select>
        </label>
      </div>
      <label>
        {t('remote.description')}
        <textarea rows={3} value={description} onChange={(e) => setDescription(e.target.value)} />
      </label>
      {create.error && (
        <p className="form-error" role="alert">
          {errorText(create.error)}
        </p>
      )}
      <button type="submit" className="primary" disabled={create.isPending || !title.trim()}>
        {t('remote.createIssue')}
      </button>
    </form>
  );
}
