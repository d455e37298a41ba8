// One shared issue opened: its title, status, priority and description
// changed, the issue deleted, and local attempts linked to it or unlinked,
// each with what the shared service mirrors of it.
import { useMutation, useQueries, useQuery } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ApiError } from '../../api/client';
import { queryClient } from '../../api/queryClient';
import {
  priorities,
  remoteApi,
  type Issue,
  type IssuePriority,
  type LocalAttempt,
  type ProjectStatus,
  type RemoteProject,
  type RemoteWorkspace,
} from '../../api/remote';
import { Dialog } from '../../components/Dialog';
import { errorText, notifyError } from '../../components/toast';
import { issuesKey } from './IssuesPage';

interface Props {
  issue: Issue;
  project: RemoteProject;
  statuses: ProjectStatus[];
  onClose: () => void;
}

export function IssueDialog({ issue, project, statuses, onClose }: Props) {
  const { t } = useTranslation();
  const [title, setTitle] = useState(issue.title);
  const [statusId, setStatusId] = useState(issue.status_id);
  const [priority, setPriority] = useState<IssuePriority | ''>(issue.priority ?? '');
  const [description, setDescription] = useState(issue.description ?? '');
  const refresh = () => void queryClient.invalidateQueries({ queryKey: issuesKey(project.id) });
  const save = useMutation({
    mutationFn: () =>
      remoteApi.updateIssue(issue.id, {
        title: title.trim(),
        status_id: statusId,
        priority: priority || null,
        description: description.trim() || null,
      }),
    onSuccess: refresh,
  });
  const remove = useMutation({
    mutationFn: () => remoteApi.deleteIssue(issue.id),
    onSuccess: () => {
      refresh();
      onClose();
    },
    onError: notifyError,
  });

  return (
    <Dialog title={`${issue.simple_id} ${issue.title}`} onClose={onClose} wide>
      <form
        className="form"
        onSubmit={(e) => {
          e.preventDefault();
          save.mutate();
        }}
      >
        <label>
          {t('remote.issueTitle')}
          <input value={title} onChange={(e) => setTitle(e.target.value)} required />
        </label>
        <div className="form-row">
          <label>
            {t('remote.status')}
            <select value={statusId} onChange={(e) => setStatusId(e.target.value)}>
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
          <textarea rows={4} value={description} onChange={(e) => setDescription(e.target.value)} />
        </label>
        {save.error && (
          <p className="form-error" role="alert">
            {errorText(save.error)}
          </p>
        )}
        {save.isSuccess && !save.isPending && <p role="status">{t('remote.saved')}</p>}
        <div className="dialog-actions">
          <button type="button" className="danger" onClick={() => remove.mutate()}>
            {t('remote.deleteIssue')}
          </button>
          <button type="submit" className="primary" disabled={save.isPending || !title.trim()}>
            {t('remote.save')}
          </button>
        </div>
      </form>
      <LinkedAttempts issue={issue} project={project} />
    </Dialog>
  );
}

// The mirror of an attempt, or null when the service holds none.
async function mirrorOf(localId: string): Promise<RemoteWorkspace | null> {
  try {
    return await remoteApi.mirroredWorkspace(localId);
  } catch (e) {
    if (e instanceof ApiError && e.status === 404) return null;
    throw e;
  }
}

function attemptLabel(a: LocalAttempt): string {
  return a.name ? `${a.name} (${a.branch})` : a.branch;
}

function LinkedAttempts({ issue, project }: { issue: Issue; project: RemoteProject }) {
  const { t } = useTranslation();
  const attempts = useQuery({ queryKey: ['remote', 'local-attempts'], queryFn: remoteApi.attempts });
  const list = (attempts.data ?? []).filter((a) => !a.archived);
  const mirrors = useQueries({
    queries: list.map((a) => ({
      queryKey: ['remote', 'mirror', a.id],
      queryFn: () => mirrorOf(a.id),
      retry: false,
    })),
  });
  const mirrorById = new Map(list.map((a, i) => [a.id, mirrors[i]?.data]));
  const linked = list.filter((a) => mirrorById.get(a.id)?.issue_id === issue.id);
  const linkable = list.filter((a) => mirrorById.get(a.id) === null);
  const [choice, setChoice] = useState('');
  const pickerId = useId();
  const refreshMirror = (id: string) => void queryClient.invalidateQueries({ queryKey: ['remote', 'mirror', id] });
  const link = useMutation({
    mutationFn: (id: string) => remoteApi.linkAttempt(id, project.id, issue.id),
    onSuccess: (_, id) => {
      setChoice('');
      refreshMirror(id);
    },
  });
  const unlink = useMutation({
    mutationFn: (id: string) => remoteApi.unlinkAttempt(id),
    onSuccess: (_, id) => refreshMirror(id),
    onError: notifyError,
  });
  const chosen = choice || linkable[0]?.id || '';

  return (
    <section aria-labelledby="linked-title" className="linked-attempts">
      <h3 id="linked-title">{t('remote.linkedAttempts')}</h3>
      {linked.length === 0 && <p className="hint">{t('remote.noLinkedAttempts')}</p>}
      <ul className="plain-list">
        {linked.map((a) => {
          const m = mirrorById.get(a.id)!;
          return (
            <li key={a.id}>
              <strong>{attemptLabel(a)}</strong>{' '}
              <span className="hint">
                {t('remote.mirror', {
                  name: m.name ?? '—',
                  files: m.files_changed ?? '—',
                  added: m.lines_added ?? '—',
                  removed: m.lines_removed ?? '—',
                })}
                {m.archived ? ` · ${t('remote.archived')}` : ''}
              </span>{' '}
              <button type="button" onClick={() => unlink.mutate(a.id)}>
                {t('remote.unlink', { attempt: attemptLabel(a) })}
              </button>
            </li>
          );
        })}
      </ul>
      {linkable.length > 0 && (
        <form
          className="inline-form"
          onSubmit={(e) => {
            e.preventDefault();
            link.mutate(chosen);
          }}
        >
          <label htmlFor={pickerId}>{t('remote.attempt')}</label>
          <select id={pickerId} value={chosen} onChange={(e) => setChoice(e.target.value)}>
            {linkable.map((a) => (
              <option key={a.id} value={a.id}>
                {attemptLabel(a)}
              </option>
            ))}
          </select>
          <button type="submit" disabled={link.isPending}>
            {t('remote.linkAttempt')}
          </button>
        </form>
      )}
      {link.error && (
        <p className="form-error" role="alert">
          {errorText(link.error)}
        </p>
      )}
      <p className="hint">{t('remote.pullRequestsNote')}</p>
    </section>
  );
}
