// Starting an attempt: the agent and its variant from the listed profiles,
// with what this machine has of the agent and what to do when it lacks it,
// and the base branch of every repository of the project. A refused start
// shows the API's reason in the dialog.
import { useMutation, useQueries, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import type { AgentAvailability, ExecutorConfigs } from '../../api/conversation';
import { api } from '../../api/endpoints';
import { sessionApi } from '../../api/sessions';
import { queryClient } from '../../api/queryClient';
import { Dialog } from '../../components/Dialog';

interface Props {
  projectId: string;
  taskId: string;
  onClose: () => void;
}

// Agents and their variants, as the profiles file lists them.
export function agentVariants(content: string): Record<string, string[]> {
  let parsed: ExecutorConfigs;
  try {
    parsed = JSON.parse(content) as ExecutorConfigs;
  } catch {
    return {};
  }
  const out: Record<string, string[]> = {};
  for (const [agent, variants] of Object.entries(parsed.executors ?? {})) out[agent] = Object.keys(variants ?? {});
  return out;
}

export default function StartAttempt({ projectId, taskId, onClose }: Props) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const profiles = useQuery({ queryKey: ['profiles'], queryFn: api.profiles });
  const available = useQuery({ queryKey: ['agents-available'], queryFn: sessionApi.availableAgents });
  const repos = useQuery({ queryKey: ['project-repos', projectId], queryFn: () => api.projectRepos(projectId) });
  const branches = useQueries({
    queries: (repos.data ?? []).map((r) => ({ queryKey: ['branches', r.id], queryFn: () => api.repoBranches(r.id) })),
  });
  const agents = profiles.data ? agentVariants(profiles.data.content) : {};
  const names = Object.keys(agents).sort();
  const [agent, setAgent] = useState('');
  const [variant, setVariant] = useState('');
  const [chosen, setChosen] = useState<Record<string, string>>({});
  const chosenAgent = agent || names[0] || '';
  const variants = agents[chosenAgent] ?? [];
  const chosenVariant = variants.includes(variant) ? variant : (variants[0] ?? '');
  const branchOf = (i: number) => {
    const repo = repos.data![i]!;
    const list = branches[i]?.data ?? [];
    return chosen[repo.id] ?? list.find((b) => b.is_current)?.name ?? list[0]?.name ?? '';
  };

  // Every repository needs its base branch before the start can go out.
  const ready = !!chosenAgent && !!repos.data && (repos.data ?? []).every((_, i) => !!branchOf(i));

  const start = useMutation({
    mutationFn: () =>
      api.createAttempt({
        task_id: taskId,
        executor_profile_id: {
          executor: chosenAgent,
          variant: chosenVariant && chosenVariant !== 'DEFAULT' ? chosenVariant : null,
        },
        repos: (repos.data ?? []).map((r, i) => ({ repo_id: r.id, target_branch: branchOf(i) })),
      }),
    onSuccess: (attempt) => {
      void queryClient.invalidateQueries({ queryKey: ['attempts', taskId] });
      navigate(`/projects/${projectId}/tasks/${taskId}/attempts/${attempt.id}`);
    },
  });

  return (
    <Dialog title={t('startAttempt.title')} onClose={onClose}>
      <form
        className="form"
        onSubmit={(e) => {
          e.preventDefault();
          start.mutate();
        }}
      >
        <label>
          {t('startAttempt.agent')}
          <select value={chosenAgent} onChange={(e) => setAgent(e.target.value)}>
            {names.map((n) => (
              <option key={n} value={n}>
                {n}
              </option>
            ))}
          </select>
        </label>
        <AgentState agent={chosenAgent} list={available.data} />
        <label>
          {t('startAttempt.variant')}
          <select value={chosenVariant} onChange={(e) => setVariant(e.target.value)}>
            {variants.map((v) => (
              <option key={v} value={v}>
                {v}
              </option>
            ))}
          </select>
        </label>
        {repos.data?.map((r, i) => (
          <label key={r.id}>
            {t('startAttempt.baseBranch', { repo: r.display_name })}
            <select value={branchOf(i)} onChange={(e) => setChosen({ ...chosen, [r.id]: e.target.value })}>
              {(branches[i]?.data ?? []).map((b) => (
                <option key={b.name} value={b.name}>
                  {b.name}
                </option>
              ))}
            </select>
          </label>
        ))}
        {repos.data?.length === 0 && <p className="hint">{t('startAttempt.noRepos')}</p>}
        {start.error && (
          <p className="form-error" role="alert">
            {start.error.message}
          </p>
        )}
        <div className="dialog-actions">
          <button type="button" onClick={onClose}>
            {t('task.cancel')}
          </button>
          <button type="submit" disabled={!ready || start.isPending}>
            {t('startAttempt.start')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

// What this machine has of the agent: the agents that are not listed were not found.
function AgentState({ agent, list }: { agent: string; list: AgentAvailability[] | undefined }) {
  const { t } = useTranslation();
  if (!agent) return null;
  const found = list?.find((a) => a.executor === agent)?.availability;
  const text = !list
    ? t('startAttempt.checking')
    : found?.type === 'LOGIN_DETECTED'
      ? t('startAttempt.signedIn')
      : found?.type === 'INSTALLATION_FOUND'
        ? t('startAttempt.installed')
        : t('startAttempt.notFound');
  return (
    <p className="hint" role="status" aria-label={t('startAttempt.availability')}>
      {text}
    </p>
  );
}
