// A new project from one or more repositories on disk.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { api } from '../../api/endpoints';
import type { CreateProjectRepo } from '../../api/records';
import { errorText } from '../../components/toast';
import { RepoPicker } from './RepoPicker';

export default function ProjectCreate() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [name, setName] = useState('');
  const [repos, setRepos] = useState<CreateProjectRepo[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    if (!name.trim()) return setError(t('project.nameRequired'));
    if (!repos.length) return setError(t('project.repoRequired'));
    setSaving(true);
    try {
      const project = await api.createProject({ name: name.trim(), repositories: repos });
      navigate(`/projects/${project.id}`);
    } catch (err) {
      setError(errorText(err));
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="page" aria-labelledby="create-project">
      <h2 id="create-project">{t('project.create')}</h2>
      <form className="form" onSubmit={submit} noValidate>
        <label>
          {t('project.name')}
          <input autoFocus value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <h3>{t('project.repositories')}</h3>
        {repos.length === 0 && <p className="hint">{t('project.noRepositories')}</p>}
        <ul className="plain-list">
          {repos.map((r) => (
            <li key={r.git_repo_path}>
              <strong>{r.display_name}</strong> <span className="hint">{r.git_repo_path}</span>{' '}
              <button
                type="button"
                className="icon"
                aria-label={t('project.removeRepository', { name: r.display_name })}
                onClick={() => setRepos((list) => list.filter((x) => x !== r))}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
        <RepoPicker
          onPick={(path, display) => {
            if (!name.trim()) setName(display);
            setRepos((list) => (list.some((x) => x.git_repo_path === path) ? list : [...list, { display_name: display, git_repo_path: path }]));
          }}
        />
        {error && (
          <p className="form-error" role="alert">
            {error}
          </p>
        )}
        <div className="dialog-actions">
          <button type="button" onClick={() => navigate(-1)}>
            {t('project.cancel')}
          </button>
          <button type="submit" className="primary" disabled={saving}>
            {t('project.create')}
          </button>
        </div>
      </form>
    </section>
  );
}
