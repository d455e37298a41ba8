// Scheduled jobs of every kind, with their run logs, and the tasks that
// wait for a planned time or recur.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { planningApi, type CronJob } from '../../api/planning';
import { queryClient } from '../../api/queryClient';
import { ConfirmDialog, Dialog } from '../../components/Dialog';
import { Loading } from '../../components/Loading';
import { formatTime } from '../../components/time';
import { notify, notifyError } from '../../components/toast';
import { JobForm } from './JobForm';
import { JobLogs } from './JobLogs';
import { PlannedTasks } from './PlannedTasks';
import { scheduleText } from './ScheduleFields';
import '../../components/sections.css';

export const jobsKey = ['cron-jobs'];

function JobRow({ job }: { job: CronJob }) {
  const { t, i18n } = useTranslation();
  const [logs, setLogs] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [editing, setEditing] = useState(false);
  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: jobsKey });
    void queryClient.invalidateQueries({ queryKey: ['cron-logs', job.id] });
  };
  const toggle = useMutation({
    mutationFn: () => planningApi.updateJob(job.id, { enabled: !job.enabled }),
    onSuccess: refresh,
    onError: notifyError,
  });
  const run = useMutation({
    mutationFn: () => planningApi.runJob(job.id),
    onSuccess: () => {
      notify(t('planning.jobs.ran', { name: job.name }));
      setLogs(true);
    },
    onError: notifyError,
    onSettled: refresh,
  });
  const remove = useMutation({ mutationFn: () => planningApi.removeJob(job.id), onSuccess: refresh, onError: notifyError });
  return (
    <>
      <tr>
        <th scope="row">
          {job.name}
          {job.description && <div className="hint">{job.description}</div>}
        </th>
        <td>{t(`planning.jobs.handler_${job.handler_kind}`, { defaultValue: job.handler_kind })}</td>
        <td>{scheduleText(t, job)}</td>
        <td>
          <span className={job.enabled ? 'badge status-running' : 'badge'}>
            {job.enabled ? t('planning.jobs.enabled') : t('planning.jobs.paused')}
          </span>
        </td>
        <td>{formatTime(job.last_run_at, i18n.language)}</td>
        <td>{job.enabled ? formatTime(job.next_run_at, i18n.language) : ''}</td>
        <td className="num">{job.run_count}</td>
        <td className="row-actions">
          <button type="button" disabled={run.isPending} onClick={() => run.mutate()} aria-label={t('planning.jobs.runJob', { name: job.name })}>
            {t('planning.jobs.run')}
          </button>
          <button type="button" disabled={toggle.isPending} onClick={() => toggle.mutate()}>
            {job.enabled ? t('planning.jobs.pause', { name: job.name }) : t('planning.jobs.resume', { name: job.name })}
          </button>
          <button type="button" aria-expanded={logs} onClick={() => setLogs(!logs)}>
            {t('planning.jobs.logs', { name: job.name })}
          </button>
          <button type="button" className="icon" aria-label={t('planning.jobs.edit', { name: job.name })} onClick={() => setEditing(true)}>
            ✎
          </button>
          <button type="button" className="icon" aria-label={t('planning.jobs.delete', { name: job.name })} onClick={() => setDeleting(true)}>
            ×
          </button>
          {editing && (
            <Dialog title={t('planning.jobs.edit', { name: job.name })} onClose={() => setEditing(false)} wide>
              <JobForm
                job={job}
                onDone={() => {
                  setEditing(false);
                  refresh();
                }}
              />
            </Dialog>
          )}
          {deleting && (
            <ConfirmDialog
              title={t('planning.jobs.delete', { name: job.name })}
              text={t('planning.jobs.deleteConfirm', { name: job.name })}
              onConfirm={() => {
                setDeleting(false);
                remove.mutate();
              }}
              onClose={() => setDeleting(false)}
            />
          )}
        </td>
      </tr>
      {logs && (
        <tr>
          <td colSpan={8}>
            <JobLogs job={job} />
          </td>
        </tr>
      )}
    </>
  );
}

export default function SchedulesPage() {
  const { t } = useTranslation();
  const jobs = useQuery({ queryKey: jobsKey, queryFn: planningApi.jobs, refetchInterval: 15_000 });
  const [creating, setCreating] = useState(false);
  return (
    <div className="page page-wide">
      <section aria-labelledby="jobs-title">
        <header className="section-header">
          <h1 id="jobs-title">{t('planning.jobs.title')}</h1>
          <button type="button" className="primary" onClick={() => setCreating(true)}>
            {t('planning.jobs.create')}
          </button>
        </header>
        {jobs.isPending && <Loading />}
        {jobs.data?.length === 0 && <p className="hint">{t('planning.jobs.empty')}</p>}
        {!!jobs.data?.length && (
          <table className="table" aria-labelledby="jobs-title">
            <thead>
              <tr>
                <th scope="col">{t('planning.jobs.name')}</th>
                <th scope="col">{t('planning.jobs.handler')}</th>
                <th scope="col">{t('planning.jobs.schedule')}</th>
                <th scope="col">{t('planning.jobs.state')}</th>
                <th scope="col">{t('planning.jobs.lastRun')}</th>
                <th scope="col">{t('planning.jobs.next')}</th>
                <th scope="col" className="num">{t('planning.jobs.runs')}</th>
                <th scope="col">
                  <span className="visually-hidden">{t('assistant.memories.actions')}</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {jobs.data.map((job) => (
                <JobRow key={job.id} job={job} />
              ))}
            </tbody>
          </table>
        )}
      </section>
      <PlannedTasks />
      {creating && (
        <Dialog title={t('planning.jobs.createTitle')} onClose={() => setCreating(false)} wide>
          <JobForm
            onDone={() => {
              setCreating(false);
              void queryClient.invalidateQueries({ queryKey: jobsKey });
            }}
          />
        </Dialog>
      )}
    </div>
  );
}
