// Scanning a monitor: through the scheduled job that names it, made the
// first time it is needed, run now or every few minutes; the last run's
// outcome shown.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { signalsApi, type SignalMonitor } from '../../api/signals';
import { queryClient } from '../../api/queryClient';
import { errorText, notify } from '../../components/toast';

// The monitor's job, made and linked to it when it has none (or lost it).
async function ensureJob(monitor: SignalMonitor, minutes: number): Promise<string> {
  if (monitor.cron_job_id) {
    const job = await signalsApi.cronJob(monitor.cron_job_id).catch(() => null);
    if (job) return job.id;
  }
  const job = await signalsApi.createScanJob(monitor, minutes * 60);
  await signalsApi.updateMonitor(monitor.id, { cron_job_id: job.id });
  return job.id;
}

export function MonitorScan({ monitor }: { monitor: SignalMonitor }) {
  const { t } = useTranslation();
  const [minutes, setMinutes] = useState('60');
  const jobId = monitor.cron_job_id;
  const job = useQuery({ queryKey: ['cron-job', jobId], queryFn: () => signalsApi.cronJob(jobId!), enabled: !!jobId });
  const logs = useQuery({ queryKey: ['cron-logs', jobId], queryFn: () => signalsApi.jobLogs(jobId!), enabled: !!jobId });
  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: ['signal-monitors', monitor.project_id] });
    void queryClient.invalidateQueries({ queryKey: ['signal-events', monitor.id] });
    void queryClient.invalidateQueries({ queryKey: ['cron-job'] });
    void queryClient.invalidateQueries({ queryKey: ['cron-logs'] });
    void queryClient.invalidateQueries({ queryKey: ['signal-inbox'] });
  };
  const scan = useMutation({
    mutationFn: async () => {
      const id = await ensureJob(monitor, Number(minutes) || 60);
      await signalsApi.runJob(id);
      return (await signalsApi.jobLogs(id))[0];
    },
    onSuccess: (log) => {
      refresh();
      if (log?.status === 'ok') notify(t('signals.scanned'));
    },
  });
  const schedule = useMutation({
    mutationFn: async (on: boolean) => {
      const id = await ensureJob(monitor, Number(minutes) || 60);
      return signalsApi.updateScanJob(id, (Number(minutes) || 60) * 60, on);
    },
    onSuccess: refresh,
  });
  const last = logs.data?.[0];
  const scheduled = job.data?.enabled ?? false;
  return (
    <div className="ks-subpanel">
      <div className="ks-toolbar">
        <button type="button" className="primary" onClick={() => scan.mutate()} disabled={scan.isPending}>
          {scan.isPending ? t('signals.scanning') : t('signals.scanNow', { name: monitor.name })}
        </button>
        <label className="ks-field">
          {t('signals.everyMinutes')}
          <input type="number" min={1} value={minutes} onChange={(e) => setMinutes(e.target.value)} />
        </label>
        <label className="ks-check">
          <input type="checkbox" checked={scheduled} onChange={(e) => schedule.mutate(e.target.checked)} />
          {t('signals.scheduled')}
        </label>
      </div>
      {last && (
        <p role="status" aria-label={t('signals.lastRun')}>
          {last.status === 'ok'
            ? t('signals.runOk', { when: last.finished_at ?? last.started_at })
            : t('signals.runFailed', { error: last.error_message ?? last.status })}
        </p>
      )}
      {(scan.error || schedule.error) && (
        <p role="alert" className="form-error">
          {errorText(scan.error ?? schedule.error)}
        </p>
      )}
    </div>
  );
}
