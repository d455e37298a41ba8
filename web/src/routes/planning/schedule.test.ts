import { describe, expect, it } from 'vitest';
import { planSchedulerJob, schedulesPlan, type CronJob } from '../../api/planning';
import { firstRun, scheduleValue } from './ScheduleFields';

const now = new Date('2026-03-01T10:00:00Z');

describe('a new job’s first due time', () => {
  it.each([
    ['every 90 s', { kind: 'every', value: '90' }, '2026-03-01T10:01:30.000Z'],
    ['every 0 s: refused by the API, no time', { kind: 'every', value: '0' }, undefined],
    ['every "soon": refused by the API, no time', { kind: 'every', value: 'soon' }, undefined],
    ['a cron expression: left to the API', { kind: 'cron', value: '0 9 * * 1-5' }, undefined],
  ] as const)('%s', (_, schedule, due) => {
    expect(firstRun(schedule, now)).toBe(due);
  });

  it('takes an "at" time from the local input as UTC', () => {
    const at = { kind: 'at', value: '2026-03-02T08:30' } as const;
    expect(scheduleValue(at)).toBe(new Date('2026-03-02T08:30').toISOString());
    expect(firstRun(at, now)).toBe(scheduleValue(at));
  });
});

describe('a plan’s scheduler job', () => {
  const job = (handler_kind: string, payload_json: string) => ({ handler_kind, payload_json }) as CronJob;

  it('is due at once and names its plan', () => {
    const made = planSchedulerJob('p1', 30, now);
    expect(made).toMatchObject({ handler_kind: 'plan_scheduler', schedule_kind: 'every', schedule_value: '30', next_run_at: now.toISOString() });
    expect(schedulesPlan(job(made.handler_kind, made.payload_json!), 'p1')).toBe(true);
  });

  it.each([
    ['another plan', job('plan_scheduler', '{"plan_id":"p2"}')],
    ['another handler', job('ai_agent', '{"plan_id":"p1"}')],
    ['a payload that is not JSON', job('plan_scheduler', '{plan_id')],
  ])('is not %s', (_, other) => {
    expect(schedulesPlan(other, 'p1')).toBe(false);
  });
});
