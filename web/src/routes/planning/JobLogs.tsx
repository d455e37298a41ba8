// A job's most recent runs: when, how each ended and what it answered.
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { planningApi, type CronJob } from '../../api/planning';
import { formatTime } from '../../components/time';

export function JobLogs({ job }: { job: Pick<CronJob, 'id' | 'name'> }) {
  const { t, i18n } = useTranslation();
  const logs = useQuery({
    queryKey: ['cron-logs', job.id],
    queryFn: () => planningApi.jobLogs(job.id),
    refetchInterval: (q) => (q.state.data?.some((l) => l.status === 'running') ? 1000 : 10_000),
  });
  return (
    <div>
      <h3 className="visually-hidden">{t('planning.jobs.logs', { name: job.name })}</h3>
      {logs.data?.length === 0 && <p className="hint">{t('planning.jobs.noLogs')}</p>}
      <ul className="plain-list" aria-label={t('planning.jobs.logs', { name: job.name })}>
        {logs.data?.map((l) => (
          <li key={l.id}>
            <span className={`badge status-${l.status}`}>{t(`planning.jobs.status_${l.status}`)}</span>{' '}
            {formatTime(l.started_at, i18n.language)} {l.error_message && <span className="form-error">{l.error_message}</span>}
            {l.result_json && <code className="hint"> {l.result_json}</code>}
          </li>
        ))}
      </ul>
    </div>
  );
}
