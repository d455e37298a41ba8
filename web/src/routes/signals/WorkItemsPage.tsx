// Work items from Yunxiao DevOps: the integration of a project (or the
// global one), its work items imported as tasks, and each imported task's
// write-back of its state to the work item.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useTasks } from '../../api/lists';
import { signalsApi, type CollabConfig } from '../../api/signals';
import { queryClient } from '../../api/queryClient';
import { errorText, notify, notifyError } from '../../components/toast';
import { ProjectChooser, useScopeProject } from '../knowledge/ProjectScope';
import { IntegrationForm } from './IntegrationForm';
import '../knowledge/knowledge.css';

export default function WorkItemsPage() {
  const { t } = useTranslation();
  const [projectId, setProjectId] = useScopeProject();
  const configs = useQuery({ queryKey: ['collab-configs'], queryFn: signalsApi.collabConfigs });
  const own = configs.data?.find((c) => c.project_id === projectId);
  const global = configs.data?.find((c) => c.project_id === null);
  const refresh = () => void queryClient.invalidateQueries({ queryKey: ['collab-configs'] });
  return (
    <section className="page page-wide" aria-labelledby="workitems-title">
      <h2 id="workitems-title">{t('signals.workItemsTitle')}</h2>
      <div className="ks-toolbar">
        <ProjectChooser value={projectId} onChange={setProjectId} globalLabel={t('signals.globalIntegration')} />
      </div>
      <section className="ks-panel" aria-labelledby="integration-title">
        <h3 id="integration-title">{t('signals.integration')}</h3>
        {!projectId && global === undefined && <p className="hint">{t('signals.noGlobal')}</p>}
        {projectId && !own && global && <p className="hint">{t('signals.usesGlobal')}</p>}
        <IntegrationForm key={(projectId ? own?.id : global?.id) ?? 'new'} projectId={projectId ?? null} config={projectId ? own : global} onDone={refresh} />
      </section>
      {projectId && (own ?? global) && <WorkItems projectId={projectId} config={(own ?? global)!} />}
      {projectId && <Writebacks projectId={projectId} />}
    </section>
  );
}

function WorkItems({ projectId, config }: { projectId: string; config: CollabConfig }) {
  const { t } = useTranslation();
  const [sprint, setSprint] = useState('');
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const sprints = useQuery({ queryKey: ['collab-sprints', projectId], queryFn: () => signalsApi.sprints(projectId), retry: false });
  const items = useQuery({
    queryKey: ['collab-items', projectId, sprint],
    queryFn: () => signalsApi.workitems(projectId, sprint),
    retry: false,
  });
  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: ['collab-items', projectId] });
    void queryClient.invalidateQueries({ queryKey: ['tasks', projectId] });
  };
  const report = (r: { imported: number; skipped: number; errors: string[] }) => {
    notify(t('signals.imported', { imported: r.imported, skipped: r.skipped }), r.errors.length ? 'error' : 'info');
    setChosen(new Set());
    refresh();
  };
  const importChosen = useMutation({ mutationFn: () => signalsApi.importWorkitems(projectId, [...chosen]), onSuccess: report });
  const scan = useMutation({ mutationFn: () => signalsApi.scanWorkitems(projectId), onSuccess: report });
  const toggleScan = useMutation({
    mutationFn: (on: boolean) => signalsApi.setScanEnabled(config.id, on),
    onSuccess: () => void queryClient.invalidateQueries({ queryKey: ['collab-configs'] }),
    onError: notifyError,
  });
  const error = items.error ?? importChosen.error ?? scan.error;
  return (
    <section className="ks-panel" aria-labelledby="items-title">
      <h3 id="items-title">{t('signals.workItems')}</h3>
      <div className="ks-toolbar">
        <label className="ks-field">
          {t('signals.sprint')}
          <select value={sprint} onChange={(e) => setSprint(e.target.value)}>
            <option value="">{t('signals.allSprints')}</option>
            {sprints.data?.map((s) => (
              <option key={s.sprint_id} value={s.sprint_id}>
                {s.name}
              </option>
            ))}
          </select>
        </label>
        <button type="button" className="primary" disabled={chosen.size === 0 || importChosen.isPending} onClick={() => importChosen.mutate()}>
          {t('signals.importChosen', { count: chosen.size })}
        </button>
        <button type="button" onClick={() => scan.mutate()} disabled={scan.isPending}>
          {t('signals.importInStatus', { status: config.target_status })}
        </button>
        <label className="ks-check">
          <input type="checkbox" checked={config.scan_enabled} onChange={(e) => toggleScan.mutate(e.target.checked)} />
          {t('signals.scanEnabled')}
        </label>
      </div>
      {error && <p role="alert" className="form-error">{errorText(error)}</p>}
      <ul className="plain-list" aria-label={t('signals.workItems')}>
        {items.data?.items.map((w) => (
          <li key={w.id} className="ks-head">
            <label className="ks-check">
              <input
                type="checkbox"
                disabled={w.already_imported}
                checked={chosen.has(w.id)}
                onChange={(e) => {
                  const next = new Set(chosen);
                  if (e.target.checked) next.add(w.id);
                  else next.delete(w.id);
                  setChosen(next);
                }}
              />
              {w.subject}
            </label>
            {w.status && <span className="badge">{w.status}</span>}
            {w.already_imported && <span className="hint">{t('signals.alreadyImported')}</span>}
          </li>
        ))}
      </ul>
    </section>
  );
}

function Writebacks({ projectId }: { projectId: string }) {
  const { t } = useTranslation();
  const { tasks } = useTasks(projectId);
  const imported = Object.values(tasks ?? {}).filter((task) => task.external_item_id);
  const writeback = useMutation({ mutationFn: signalsApi.writeback, onSuccess: () => notify(t('signals.writtenBack')), onError: notifyError });
  const retry = useMutation({
    mutationFn: signalsApi.retryWritebacks,
    onSuccess: (r) => notify(t('signals.retried', { succeeded: r.succeeded, total: r.total })),
    onError: notifyError,
  });
  return (
    <section className="ks-panel" aria-labelledby="writeback-title">
      <h3 id="writeback-title">{t('signals.writeback')}</h3>
      {imported.length === 0 && <p className="hint">{t('signals.noImported')}</p>}
      <ul className="plain-list" aria-label={t('signals.importedTasks')}>
        {imported.map((task) => (
          <li key={task.id} className="ks-head">
            <span>{task.title}</span>
            <span className="hint">{task.external_item_id}</span>
            <span className={task.writeback_status === 'failed' ? 'badge badge-failed' : 'badge'}>
              {t(`signals.writeback_${task.writeback_status ?? 'none'}`)}
            </span>
            <span className="ks-spacer" />
            <button type="button" onClick={() => writeback.mutate(task.id)}>
              {t('signals.writeBack')}
            </button>
          </li>
        ))}
      </ul>
      <button type="button" onClick={() => retry.mutate()}>
        {t('signals.retryFailed')}
      </button>
    </section>
  );
}
