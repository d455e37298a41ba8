// The panels beside an attempt's conversation: its changes (branch status
// and git actions per repository, the live diff), its scripts and a
// terminal in its worktree. The terminal loads when first opened and keeps
// its shell while the other panels are shown.
import { useQuery } from '@tanstack/react-query';
import { lazy, Suspense, useId, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useParams } from 'react-router-dom';
import { changes } from '../../../api/changes';
import { api } from '../../../api/endpoints';
import { Loading } from '../../../components/Loading';
import { notify, notifyError } from '../../../components/toast';
import { DiffView } from './DiffView';
import { RepoStatus } from './RepoStatus';
import { ScriptsPanel } from './ScriptsPanel';
import './changes.css';

const TerminalPanel = lazy(() => import('../terminal/TerminalPanel'));

const tabs = ['changes', 'scripts', 'terminal'] as const;
type Tab = (typeof tabs)[number];

export function AttemptPanels({ attemptId }: { attemptId: string }) {
  const { t } = useTranslation();
  const { taskId } = useParams();
  const id = useId();
  const [tab, setTab] = useState<Tab>('changes');
  const [collapsed, setCollapsed] = useState(false);
  const [terminalOpened, setTerminalOpened] = useState(false);
  // The same queries as the conversation's, so both read one cache entry.
  const task = useQuery({ queryKey: ['task', taskId], queryFn: () => api.task(taskId!), enabled: !!taskId });
  const attempts = useQuery({ queryKey: ['attempts', taskId], queryFn: () => api.taskAttempts(taskId!), enabled: !!taskId });
  const attempt = attempts.data?.find((a) => a.id === attemptId);
  const repos = useQuery({ queryKey: ['attempt-repos', attemptId], queryFn: () => changes.repos(attemptId) });
  const status = useQuery({
    queryKey: ['branch-status', attemptId],
    queryFn: () => changes.branchStatus(attemptId),
    enabled: tab === 'changes' && !collapsed,
    // Commits and the worktree change under the agent without an event; an
    // archived attempt's are left alone (each read brings its worktree back).
    refetchInterval: attempt?.archived ? false : 5000,
  });

  const open = (path?: string) =>
    changes.openEditor(attemptId, path).then((r) => {
      if (r.url) window.open(r.url, '_blank', 'noopener');
      else notify(t('changes.opened'));
    }, notifyError);

  const choose = (next: Tab) => {
    setTab(next);
    setCollapsed(false);
    if (next === 'terminal') setTerminalOpened(true);
  };
  const onKey = (e: KeyboardEvent) => {
    const step = e.key === 'ArrowRight' ? 1 : e.key === 'ArrowLeft' ? -1 : 0;
    if (!step) return;
    const next = tabs[(tabs.indexOf(tab) + step + tabs.length) % tabs.length]!;
    choose(next);
    document.getElementById(`${id}-${next}`)?.focus();
  };

  return (
    <aside className={collapsed ? 'attempt-panels collapsed' : 'attempt-panels'} aria-label={t('changes.panels')}>
      <div className="panel-tabs">
        <div role="tablist" aria-label={t('changes.panels')} onKeyDown={onKey}>
          {tabs.map((name) => (
            <button
              key={name}
              id={`${id}-${name}`}
              type="button"
              role="tab"
              aria-selected={tab === name && !collapsed}
              aria-controls={`${id}-${name}-panel`}
              tabIndex={tab === name ? 0 : -1}
              onClick={() => choose(name)}
            >
              {t(`changes.tab.${name}`)}
            </button>
          ))}
        </div>
        <button type="button" onClick={() => open()}>
          {t('changes.openWorktree')}
        </button>
        <button type="button" aria-expanded={!collapsed} onClick={() => setCollapsed((c) => !c)}>
          {collapsed ? t('changes.show') : t('changes.hide')}
        </button>
      </div>
      {!collapsed && tab === 'changes' && (
        <div role="tabpanel" id={`${id}-changes-panel`} aria-labelledby={`${id}-changes`} className="panel-body">
          {status.isError && <p role="alert">{status.error.message}</p>}
          {(repos.data ?? []).map((repo) => (
            <RepoStatus
              key={repo.id}
              attemptId={attemptId}
              branch={attempt?.branch ?? ''}
              repo={repo}
              status={status.data?.find((s) => s.repo_id === repo.id)}
              task={task.data}
              onOpen={open}
            />
          ))}
          <DiffView attemptId={attemptId} agentDir={attempt?.agent_working_dir ?? null} repos={repos.data ?? []} onOpen={open} />
        </div>
      )}
      {!collapsed && tab === 'scripts' && (
        <div role="tabpanel" id={`${id}-scripts-panel`} aria-labelledby={`${id}-scripts`} className="panel-body">
          <ScriptsPanel attemptId={attemptId} />
        </div>
      )}
      {terminalOpened && (
        <div
          role="tabpanel"
          id={`${id}-terminal-panel`}
          aria-labelledby={`${id}-terminal`}
          className="panel-body"
          hidden={collapsed || tab !== 'terminal'}
        >
          <Suspense fallback={<Loading />}>
            <TerminalPanel attemptId={attemptId} />
          </Suspense>
        </div>
      )}
    </aside>
  );
}
