// The project a memory or index screen works on, kept in the address
// (?project=…) so the screen can be bookmarked; none means global memory.
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router-dom';
import { api } from '../../api/endpoints';
import { useProjects } from '../../api/lists';
import type { Repo } from '../../api/records';

export function useScopeProject(): [string | undefined, (id: string | undefined) => void] {
  const [params, setParams] = useSearchParams();
  const id = params.get('project') ?? undefined;
  const set = (next: string | undefined) => {
    const copy = new URLSearchParams(params);
    if (next) copy.set('project', next);
    else copy.delete('project');
    setParams(copy, { replace: true });
  };
  return [id, set];
}

export function useProjectRepos(projectId: string | undefined): Repo[] {
  const repos = useQuery({
    queryKey: ['project-repos', projectId],
    queryFn: () => api.projectRepos(projectId!),
    enabled: !!projectId,
  });
  return repos.data ?? [];
}

export function ProjectChooser(props: { value: string | undefined; onChange: (id: string | undefined) => void; globalLabel?: string }) {
  const { t } = useTranslation();
  const { projects } = useProjects();
  return (
    <label className="ks-field">
      {t('knowledge.project')}
      <select value={props.value ?? ''} onChange={(e) => props.onChange(e.target.value || undefined)}>
        {props.globalLabel !== undefined && <option value="">{props.globalLabel}</option>}
        {props.globalLabel === undefined && <option value="">{t('knowledge.chooseProject')}</option>}
        {projects.map((p) => (
          <option key={p.id} value={p.id}>
            {p.name}
          </option>
        ))}
      </select>
    </label>
  );
}

export function RepoChooser(props: { repos: Repo[]; value: string; onChange: (path: string) => void }) {
  const { t } = useTranslation();
  return (
    <label className="ks-field">
      {t('knowledge.repository')}
      <select value={props.value} onChange={(e) => props.onChange(e.target.value)}>
        <option value="">{t('knowledge.chooseRepository')}</option>
        {props.repos.map((r) => (
          <option key={r.id} value={r.path}>
            {r.display_name || r.name}
          </option>
        ))}
      </select>
    </label>
  );
}
