// A project's signal monitors: made and changed, scanned now or on a
// schedule, and the events each scan found with the severity its rules gave.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { signalsApi, type SignalMonitor } from '../../api/signals';
import { queryClient } from '../../api/queryClient';
import { ConfirmDialog } from '../../components/Dialog';
import { Loading } from '../../components/Loading';
import { notifyError } from '../../components/toast';
import { ProjectChooser, useScopeProject } from '../knowledge/ProjectScope';
import { EventInbox } from './EventInbox';
import { MonitorEditor } from './MonitorEditor';
import { MonitorScan } from './MonitorScan';
import { SignalEvents } from './SignalEvents';
import '../knowledge/knowledge.css';

export default function SignalsPage() {
  const { t } = useTranslation();
  const [projectId, setProjectId] = useScopeProject();
  const monitors = useQuery({
    queryKey: ['signal-monitors', projectId],
    queryFn: () => signalsApi.monitors(projectId!),
    enabled: !!projectId,
  });
  return (
    <section className="page page-wide" aria-labelledby="signals-title">
      <h2 id="signals-title">{t('signals.title')}</h2>
      <div className="ks-toolbar">
        <ProjectChooser value={projectId} onChange={setProjectId} />
      </div>
      {!projectId && <p className="hint">{t('signals.pickProject')}</p>}
      {projectId && monitors.isPending && <Loading />}
      {monitors.data?.length === 0 && <p className="hint">{t('signals.none')}</p>}
      {monitors.data?.map((m) => <MonitorItem key={m.id} monitor={m} />)}
      {projectId && (
        <section className="ks-panel" aria-labelledby="new-monitor-title">
          <h3 id="new-monitor-title">{t('signals.newMonitor')}</h3>
          <MonitorEditor
            label={t('signals.newMonitor')}
            save={(form) => signalsApi.createMonitor(projectId, form)}
            onDone={() => void queryClient.invalidateQueries({ queryKey: ['signal-monitors', projectId] })}
          />
        </section>
      )}
      <EventInbox />
    </section>
  );
}

function MonitorItem({ monitor }: { monitor: SignalMonitor }) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const refresh = () => void queryClient.invalidateQueries({ queryKey: ['signal-monitors', monitor.project_id] });
  const remove = useMutation({
    mutationFn: async () => {
      if (monitor.cron_job_id) await signalsApi.deleteScanJob(monitor.cron_job_id).catch(() => undefined);
      return signalsApi.deleteMonitor(monitor.id);
    },
    onSuccess: refresh,
    onError: notifyError,
  });
  const headingId = `monitor-${monitor.id}`;
  return (
    <section className="ks-panel" aria-labelledby={headingId}>
      <div className="ks-head">
        <h3 id={headingId}>{monitor.name}</h3>
        <span className="badge">{monitor.monitor_type}</span>
        {!monitor.enabled && <span className="badge">{t('signals.off')}</span>}
        {monitor.last_scan_at && <span className="hint">{t('signals.lastScan', { when: monitor.last_scan_at })}</span>}
        <span className="ks-spacer" />
        <button type="button" onClick={() => setEditing(!editing)}>
          {t('signals.edit')}
        </button>
        <button type="button" className="danger" onClick={() => setDeleting(true)}>
          {t('signals.delete')}
        </button>
      </div>
      {editing && (
        <MonitorEditor
          label={t('signals.editMonitor', { name: monitor.name })}
          initial={monitor}
          save={(form) => signalsApi.updateMonitor(monitor.id, form)}
          onDone={() => (setEditing(false), refresh())}
        />
      )}
      <MonitorScan monitor={monitor} />
      <SignalEvents monitor={monitor} />
      {deleting && (
        <ConfirmDialog
          title={t('signals.deleteTitle')}
          text={t('signals.deleteText', { name: monitor.name })}
          onConfirm={() => (setDeleting(false), remove.mutate())}
          onClose={() => setDeleting(false)}
        />
      )}
    </section>
  );
}
