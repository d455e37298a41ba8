// A project's settings: its name, its repositories and each one's scripts,
// and deleting it with what goes with it said first.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useParams } from 'react-router-dom';
import { api } from '../../api/endpoints';
import { useProjects, useTasks } from '../../api/lists';
import { queryClient } from '../../api/queryClient';
import type { Repo } from '../../api/records';
import { ConfirmDialog } from '../../components/Dialog';
import { Loading } from '../../components/Loading';
import { notify, notifyError } from '../../components/toast';
import { RepoPicker } from './RepoPicker';

export default function ProjectSettings() {
  const { t } = useTranslation();
  const { projectId = '' } = useParams();
  const navigate = useNavigate();
  const { projects, loaded } = useProjects();
  const { tasks } = useTasks(projectId);
  const project = projects.find((p) => p.id === projectId);
  const [name, setName] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [adding, setAdding] = useState(false);
  const repos = useQuery({ queryKey: ['project-repos', projectId], queryFn: () => api.projectRepos(projectId) });
  const refreshRepos = () => void queryClient.invalidateQueries({ queryKey: ['project-repos', projectId] });

  const rename = useMutation({
    mutationFn: (value: string) => api.updateProject(projectId, { name: value }),
    onSuccess: () => notify(t('project.saved')),
    onError: notifyError,
  });
  const addRepo = useMutation({
    mutationFn: (r: { path: string; name: string }) =>
      api.addProjectRepo(projectId, { display_name: r.name, git_repo_path: r.path }),
    onSuccess: () => {
      setAdding(false);
      refreshRepos();
    },
    onError: notifyError,
  });
  const removeRepo = useMutation({
    mutationFn: (repoId: string) => api.removeProjectRepo(projectId, repoId),
    onSuccess: refreshRepos,
    onError: notifyError,
  });
  const remove = useMutation({
    mutationFn: () => api.deleteProject(projectId),
    onSuccess: () => navigate('/'),
    onError: notifyError,
  });

  if (!loaded) return <Loading />;
  if (!project) return <p className="empty-state">{t('board.pickProject')}</p>;
  const shownName = name ?? project.name;

  return (
    <section className="page" aria-labelledby="project-settings">
      <h2 id="project-settings">{t('project.edit')}</h2>
      <form
        className="inline-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (shownName.trim()) rename.mutate(shownName.trim());
        }}
      >
        <label>
          {t('project.name')}
          <input value={shownName} onChange={(e) => setName(e.target.value)} />
        </label>
        <button type="submit">{t('project.save')}</button>
      </form>

      <h3>{t('project.repositories')}</h3>
      {repos.data?.length === 0 && <p className="hint">{t('project.noRepositories')}</p>}
      {repos.data?.map((repo) => (
        <RepoScripts key={repo.id} repo={repo} onRemove={() => removeRepo.mutate(repo.id)} />
      ))}
      <button type="button" onClick={() => setAdding((a) => !a)} aria-expanded={adding}>
        + {t('project.addRepository')}
      </button>
      {adding && <RepoPicker onPick={(path, n) => addRepo.mutate({ path, name: n })} />}

      <div className="danger-zone">
        <button type="button" className="danger" onClick={() => setDeleting(true)}>
          {t('project.delete')}
        </button>
      </div>
      {deleting && (
        <ConfirmDialog
          title={t('project.delete')}
          text={t('project.deleteConfirm', { name: project.name, count: Object.keys(tasks ?? {}).length })}
          onClose={() => setDeleting(false)}
          onConfirm={() => {
            setDeleting(false);
            remove.mutate();
          }}
        />
      )}
    </section>
  );
}

function RepoScripts({ repo, onRemove }: { repo: Repo; onRemove: () => void }) {
  const { t } = useTranslation();
  const [fields, setFields] = useState({
    setup_script: repo.setup_script ?? '',
    dev_server_script: repo.dev_server_script ?? '',
    cleanup_script: repo.cleanup_script ?? '',
    copy_files: repo.copy_files ?? '',
  });
  const save = useMutation({
    mutationFn: () =>
      api.updateRepo(repo.id, {
        setup_script: fields.setup_script || null,
        dev_server_script: fields.dev_server_script || null,
        cleanup_script: fields.cleanup_script || null,
        copy_files: fields.copy_files || null,
      }),
    onSuccess: () => notify(t('project.saved')),
    onError: notifyError,
  });
  const field = (key: keyof typeof fields, label: string, multiline = true) => (
    <label>
      {label}
      {multiline ? (
        <textarea rows={3} value={fields[key]} onChange={(e) => setFields({ ...fields, [key]: e.target.value })} />
      ) : (
        <input value={fields[key]} onChange={(e) => setFields({ ...fields, [key]: e.target.value })} />
      )}
    </label>
  );
  return (
    <form
      className="form repo-scripts"
      aria-label={t('project.scripts', { name: repo.display_name })}
      onSubmit={(e) => {
        e.preventDefault();
        save.mutate();
      }}
    >
      <h4>
        {repo.display_name} <span className="hint">{repo.path}</span>
      </h4>
      {field('setup_script', t('project.setupScript'))}
      {field('dev_server_script', t('project.devServerScript'))}
      {field('cleanup_script', t('project.cleanupScript'))}
      {field('copy_files', t('project.copyFiles'), false)}
      <div className="dialog-actions">
        <button type="button" className="danger" onClick={onRemove}>
          {t('project.removeRepository', { name: repo.display_name })}
        </button>
        <button type="submit">{t('project.saveScripts')}</button>
      </div>
    </form>
  );
}
