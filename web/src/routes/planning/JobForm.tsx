// A scheduled job, new or changed: what it does (one of the handlers the
// backend runs, fixed once made), when, and the payload its handler reads.
import { useMutation } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { planningApi, type CronJob } from '../../api/planning';
import { errorText } from '../../components/toast';
import { emptySchedule, firstRun, ScheduleFields, scheduleValue, type Schedule } from './ScheduleFields';

const handlers = ['ai_agent', 'plan_scheduler', 'signal_scanner', 'usage_probe', 'task_scheduler'];

export function JobForm({ job, onDone }: { job?: CronJob; onDone: () => void }) {
  const { t } = useTranslation();
  const [name, setName] = useState(job?.name ?? '');
  const [description, setDescription] = useState(job?.description ?? '');
  const [handler, setHandler] = useState(job?.handler_kind ?? handlers[0]!);
  const [schedule, setSchedule] = useState<Schedule>(job ? { kind: job.schedule_kind, value: job.schedule_value } : emptySchedule);
  const [payload, setPayload] = useState(job?.payload_json ?? '{}');
  const [retries, setRetries] = useState(String(job?.max_retries ?? 0));
  const [invalid, setInvalid] = useState<string | null>(null);
  const create = useMutation({
    mutationFn: () => {
      const form = {
        name: name.trim(),
        description,
        schedule_kind: schedule.kind,
        schedule_value: scheduleValue(schedule),
        payload_json: payload.trim() || '{}',
        max_retries: Number(retries) || 0,
      };
      const rescheduled = !job || job.schedule_kind !== form.schedule_kind || job.schedule_value !== form.schedule_value;
      const next_run_at = rescheduled ? firstRun(schedule, new Date()) : undefined;
      return job
        ? planningApi.updateJob(job.id, { ...form, next_run_at })
        : planningApi.createJob({ ...form, handler_kind: handler, enabled: true, next_run_at });
    },
    onSuccess: onDone,
  });
  return (
    <form
      className="form"
      onSubmit={(e) => {
        e.preventDefault();
        try {
          JSON.parse(payload.trim() || '{}');
        } catch {
          return setInvalid(t('planning.jobs.payloadInvalid'));
        }
        setInvalid(null);
        if (name.trim()) create.mutate();
      }}
    >
      <label>
        {t('planning.jobs.name')}
        <input value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      <label>
        {t('planning.jobs.description')}
        <input value={description} onChange={(e) => setDescription(e.target.value)} />
      </label>
      <label>
        {t('planning.jobs.handler')}
        <select value={handler} onChange={(e) => setHandler(e.target.value)} disabled={!!job}>
          {(handlers.includes(handler) ? handlers : [handler, ...handlers]).map((h) => (
            <option key={h} value={h}>
              {t(`planning.jobs.handler_${h}`, { defaultValue: h })}
            </option>
          ))}
        </select>
      </label>
      <div className="form-row">
        <ScheduleFields value={schedule} onChange={setSchedule} />
        <label>
          {t('planning.jobs.maxRetries')}
          <input type="number" min={0} value={retries} onChange={(e) => setRetries(e.target.value)} />
        </label>
      </div>
      <label>
        {t('planning.jobs.payload')}
        <textarea rows={3} value={payload} onChange={(e) => setPayload(e.target.value)} />
      </label>
      {(invalid || create.error) && (
        <p className="form-error" role="alert">
          {invalid ?? errorText(create.error)}
        </p>
      )}
      <div className="dialog-actions">
        <button type="submit" className="primary" disabled={!name.trim() || create.isPending}>
          {job ? t('planning.jobs.save') : t('planning.jobs.create')}
        </button>
      </div>
    </form>
  );
}
