// The schedule of a cron job: once at a time, every N seconds, or a
// five-field cron expression. The API checks the value and says why it
// refuses one; this only offers the right input for each kind.
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';
import type { CronJob } from '../../api/planning';

export type ScheduleKind = CronJob['schedule_kind'];

export interface Schedule {
  kind: ScheduleKind;
  value: string;
}

export const emptySchedule: Schedule = { kind: 'every', value: '3600' };

// An "at" value from the browser's local date-time input, as RFC 3339 in UTC.
export function scheduleValue(s: Schedule): string {
  if (s.kind !== 'at' || !s.value) return s.value.trim();
  const when = new Date(s.value);
  return Number.isNaN(when.getTime()) ? s.value : when.toISOString();
}

// When a new job is first due. The API stores a job without a due time as
// never due, and works out the next time only after a run; for a cron
// expression the UI has no parser of its own and leaves the time out.
export function firstRun(s: Schedule, now: Date): string | undefined {
  const value = scheduleValue(s);
  if (s.kind === 'at') return value || undefined;
  if (s.kind === 'every' && /^\d+$/.test(value) && Number(value) > 0) return new Date(now.getTime() + Number(value) * 1000).toISOString();
  return undefined;
}

export function ScheduleFields({ value, onChange }: { value: Schedule; onChange: (s: Schedule) => void }) {
  const { t } = useTranslation();
  return (
    <>
      <label>
        {t('planning.schedule.kind')}
        <select
          value={value.kind}
          onChange={(e) => {
            const kind = e.target.value as ScheduleKind;
            onChange({ kind, value: kind === 'every' ? '3600' : kind === 'cron' ? '0 9 * * 1-5' : '' });
          }}
        >
          <option value="every">{t('planning.schedule.kind_every')}</option>
          <option value="cron">{t('planning.schedule.kind_cron')}</option>
          <option value="at">{t('planning.schedule.kind_at')}</option>
        </select>
      </label>
      <label>
        {t(`planning.schedule.value_${value.kind}`)}
        <input
          type={value.kind === 'at' ? 'datetime-local' : 'text'}
          inputMode={value.kind === 'every' ? 'numeric' : undefined}
          value={value.value}
          onChange={(e) => onChange({ ...value, value: e.target.value })}
        />
      </label>
    </>
  );
}

// A schedule in words: "every 3600 s", "cron 0 9 * * 1-5", "at …".
export function scheduleText(t: TFunction, job: Pick<CronJob, 'schedule_kind' | 'schedule_value'>): string {
  return t(`planning.schedule.text_${job.schedule_kind}`, { value: job.schedule_value });
}
