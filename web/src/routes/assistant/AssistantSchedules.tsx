// An assistant's schedules: cron jobs whose handler starts the assistant.
// "Run now" runs the job's handler at once, as the schedule would.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { assistantApi } from '../../api/assistant';
import { planningApi } from '../../api/planning';
import { queryClient } from '../../api/queryClient';
import { formatTime } from '../../components/time';
import { errorText, notify, notifyError } from '../../components/toast';
import { emptySchedule, firstRun, ScheduleFields, scheduleText, scheduleValue, type Schedule } from '../planning/ScheduleFields';

export function AssistantSchedules({ assistantId }: { assistantId: string }) {
  const { t, i18n } = useTranslation();
  const key = ['assistant-schedules', assistantId];
  const schedules = useQuery({ queryKey: key, queryFn: () => assistantApi.schedules(assistantId) });
  const [name, setName] = useState('');
  const [schedule, setSchedule] = useState<Schedule>(emptySchedule);
  const [task, setTask] = useState('');
  const [approval, setApproval] = useState(false);
  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: key });
    void queryClient.invalidateQueries({ queryKey: ['assistant-runs', assistantId] });
    void queryClient.invalidateQueries({ queryKey: ['cron-jobs'] });
  };
  const create = useMutation({
    mutationFn: () =>
      assistantApi.createSchedule(assistantId, {
        name: name.trim(),
        schedule_kind: schedule.kind,
        schedule_value: scheduleValue(schedule),
        task_type: task.trim() || undefined,
        requires_approval: approval,
        next_run_at: firstRun(schedule, new Date()),
      }),
    onSuccess: () => {
      setName('');
      setTask('');
      refresh();
    },
  });
  const run = useMutation({
    mutationFn: (job: { id: string; name: string }) => planningApi.runJob(job.id).then(() => job),
    onSuccess: (job) => notify(t('assistant.schedules.ran', { name: job.name })),
    onError: notifyError,
    onSettled: refresh,
  });
  const remove = useMutation({
    mutationFn: (jobId: string) => assistantApi.removeSchedule(assistantId, jobId),
    onSuccess: refresh,
    onError: notifyError,
  });

  return (
    <section aria-labelledby="schedules-title">
      <h2 id="schedules-title">{t('assistant.schedules.title')}</h2>
      {schedules.data?.length === 0 && <p className="hint">{t('assistant.schedules.empty')}</p>}
      <ul className="plain-list" aria-label={t('assistant.schedules.title')}>
        {schedules.data?.map((job) => (
          <li key={job.id} className="row-item">
            <strong>{job.name}</strong> <span className="hint">{scheduleText(t, job)}</span>
            {job.next_run_at && (
              <span className="hint">
                {' '}
                · {t('planning.jobs.next')} {formatTime(job.next_run_at, i18n.language)}
              </span>
            )}
            <span className="row-actions">
              <button type="button" onClick={() => run.mutate(job)} aria-label={t('assistant.schedules.runNow', { name: job.name })}>
                {t('planning.jobs.run')}
              </button>
              <button type="button" className="icon" onClick={() => remove.mutate(job.id)} aria-label={t('assistant.schedules.delete', { name: job.name })}>
                ×
              </button>
            </span>
          </li>
        ))}
      </ul>
      <form
        className="inline-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (name.trim()) create.mutate();
        }}
      >
        <label>
          {t('assistant.schedules.name')}
          <input value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <ScheduleFields value={schedule} onChange={setSchedule} />
        <label className="grow">
          {t('assistant.schedules.task')}
          <input value={task} onChange={(e) => setTask(e.target.value)} />
        </label>
        <label className="check">
          <input type="checkbox" checked={approval} onChange={(e) => setApproval(e.target.checked)} />
          {t('assistant.schedules.requiresApproval')}
        </label>
        <button type="submit" disabled={!name.trim() || create.isPending}>
          {t('assistant.schedules.add')}
        </button>
        {create.error && (
          <p className="form-error" role="alert">
            {errorText(create.error)}
          </p>
        )}
      </form>
    </section>
  );
}
