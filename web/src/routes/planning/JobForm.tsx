// A new scheduled job: what it does (one of the handlers the backend runs),
// when, and the payload its handler reads.
import { useMutation } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { planningApi } from '../../api/planning';
import { errorText } from '../../components/toast';
import { emptySchedule, firstRun, ScheduleFields, scheduleValue, type Schedule } from './ScheduleFields';

const handlers = ['ai_agent', 'plan_scheduler', 'signal_scanner', 'usage_probe', 'task_scheduler'];

export function JobForm({ onDone }: { onDone: () => void }) {
  const { t } = useTranslation();
  const [name, setName] = useState('');
  const [description, setDescription] = useState('');
  const [handler, setHandler] = useState(handlers[0]!);
  const [schedule, setSchedule] = useState<Schedule>(emptySchedule);
  const [payload, setPayload] = useState('{}');
  const [retries, setRetries] = useState('0');
  const [invalid, setInvalid] = useState<string | null>(null);
  const create = useMutation({
    mutationFn: () =>
      planningApi.createJob({
        name: name.trim(),
        description,
        handler_kind: handler,
        schedule_kind: schedule.kind,
        schedule_value: scheduleValue(schedule),
        payload_json: payload.trim() || '{}',
        enabled: true,
        max_retries: Number(retries) || 0,
        next_run_at: firstRun(schedule, new Date()),
      }),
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
        <select value={handler} onChange={(e) => setHandler(e.target.value)}>
          {handlers.map((h) => (
            <option key={h} value={h}>
              {t(`planning.jobs.handler_${h}`)}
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
          {t('planning.jobs.create')}
        </button>
      </div>
    </form>
  );
}
