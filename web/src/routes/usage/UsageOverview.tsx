// Token usage over a period: the totals, tokens per day as a chart, and the
// same figures by agent, model, project and task, with each task's budget.
import { useQuery } from '@tanstack/react-query';
import { lazy, Suspense, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router-dom';
import { api } from '../../api/endpoints';
import { useProjects } from '../../api/lists';
import { usageApi, type GroupedStat, type TokenRecord, type UsageFilter } from '../../api/usage';
import { formatTime } from '../../components/time';
import { dayList, isoDay, perDay, periodBounds } from './days';
import { tokens, usd } from './format';

const UsageChart = lazy(() => import('./UsageChart'));

function TaskName({ id }: { id: string }) {
  const { t } = useTranslation();
  const task = useQuery({ queryKey: ['task', id], queryFn: () => api.task(id), enabled: id !== 'unknown', retry: false, staleTime: 60_000 });
  if (id === 'unknown') return <>{t('usage.groups.unknown')}</>;
  return task.data ? <Link to={`/projects/${task.data.project_id}/tasks/${id}`}>{task.data.title}</Link> : <code>{id.slice(0, 8)}</code>;
}

// A task's budget: the effective policy's verdict on what it has used so far.
function BudgetCell({ taskId }: { taskId: string }) {
  const { t } = useTranslation();
  const check = useQuery({ queryKey: ['budget-check', taskId], queryFn: () => usageApi.checkBudget(taskId), enabled: taskId !== 'unknown' });
  if (!check.data) return null;
  if (!check.data.allowed)
    return (
      <span className="warning" role="status">
        ⚠ {t('usage.groups.overBudget', { reason: check.data.deny_reason ?? '' })}
      </span>
    );
  return (
    <span className="hint">
      {t('usage.groups.withinBudget')}
      {check.data.should_compact && ` · ${t('usage.groups.compact')}`}
    </span>
  );
}

function GroupTable({ id, title, rows, name, budget }: { id: string; title: string; rows: GroupedStat[] | undefined; name?: (key: string) => React.ReactNode; budget?: boolean }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  if (!rows?.length) return null;
  return (
    <section aria-labelledby={id}>
      <h2 id={id}>{title}</h2>
      <table className="table" aria-labelledby={id}>
        <thead>
          <tr>
            <th scope="col">{t('usage.groups.key')}</th>
            <th scope="col" className="num">{t('usage.groups.tokens')}</th>
            <th scope="col" className="num">{t('usage.groups.input')}</th>
            <th scope="col" className="num">{t('usage.groups.output')}</th>
            <th scope="col" className="num">{t('usage.groups.cost')}</th>
            <th scope="col" className="num">{t('usage.groups.records')}</th>
            {budget && <th scope="col">{t('usage.groups.budget')}</th>}
          </tr>
        </thead>
        <tbody>
          {rows.map((r) => (
            <tr key={r.group_key}>
              <th scope="row">{name ? name(r.group_key) : r.group_key}</th>
              <td className="num">{tokens(r.total_tokens, lang)}</td>
              <td className="num">{tokens(r.total_input_tokens, lang)}</td>
              <td className="num">{tokens(r.total_output_tokens, lang)}</td>
              <td className="num">{usd(r.total_estimated_cost_usd, lang)}</td>
              <td className="num">{r.record_count}</td>
              {budget && (
                <td>
                  <BudgetCell taskId={r.group_key} />
                </td>
              )}
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

// The records' figures by model: the API groups by agent, task, project and day only.
function byModel(records: TokenRecord[], unknown: string): GroupedStat[] {
  const groups = new Map<string, GroupedStat>();
  for (const r of records) {
    const key = r.model_name || unknown;
    const g = groups.get(key) ?? { group_key: key, total_input_tokens: 0, total_output_tokens: 0, total_thinking_tokens: 0, total_tokens: 0, total_estimated_cost_usd: 0, record_count: 0 };
    g.total_input_tokens += r.input_tokens;
    g.total_output_tokens += r.output_tokens;
    g.total_thinking_tokens += r.thinking_tokens ?? 0;
    g.total_tokens += r.total_tokens;
    g.total_estimated_cost_usd += r.estimated_cost_usd ?? 0;
    g.record_count += 1;
    groups.set(key, g);
  }
  return [...groups.values()].sort((a, b) => b.total_tokens - a.total_tokens);
}

export function UsageOverview() {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const { projects } = useProjects();
  const [project, setProject] = useState('');
  const [from, setFrom] = useState(isoDay(-29));
  const [to, setTo] = useState(isoDay());
  const filter: UsageFilter = { project_id: project || undefined, ...periodBounds(from, to) };
  const key = ['tokens', filter];
  const stats = useQuery({ queryKey: [...key, 'stats'], queryFn: () => usageApi.stats(filter) });
  const days = useQuery({ queryKey: [...key, 'day'], queryFn: () => usageApi.grouped(filter, 'day', 1000) });
  const agents = useQuery({ queryKey: [...key, 'executor'], queryFn: () => usageApi.grouped(filter, 'executor') });
  const byProject = useQuery({ queryKey: [...key, 'project'], queryFn: () => usageApi.grouped(filter, 'project') });
  const byTask = useQuery({ queryKey: [...key, 'task'], queryFn: () => usageApi.grouped(filter, 'task') });
  const records = useQuery({ queryKey: [...key, 'records'], queryFn: () => usageApi.records({ ...filter, limit: 1000 }) });
  const anomalies = useQuery({ queryKey: ['tokens-anomalies', project], queryFn: () => usageApi.anomalies(project || undefined) });
  const names = new Map(projects.map((p) => [p.id, p.name]));

  const chart = useMemo(() => {
    const list = dayList(from, to);
    const rows = days.data ?? [];
    return {
      days: list.map((d) => Date.parse(`${d}T00:00:00Z`) / 1000),
      series: [
        { label: t('usage.chart.input'), values: perDay(list, rows, (s) => s.total_input_tokens), color: '#1f5fd6' },
        { label: t('usage.chart.output'), values: perDay(list, rows, (s) => s.total_output_tokens), color: '#1a7f37' },
        { label: t('usage.chart.thinking'), values: perDay(list, rows, (s) => s.total_thinking_tokens), color: '#8250df' },
      ],
    };
  }, [from, to, days.data, t]);
  const s = stats.data;

  return (
    <>
      <form className="inline-form" onSubmit={(e) => e.preventDefault()}>
        <label>
          {t('usage.filter.project')}
          <select value={project} onChange={(e) => setProject(e.target.value)}>
            <option value="">{t('usage.filter.allProjects')}</option>
            {projects.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('usage.filter.from')}
          <input type="date" value={from} max={to} onChange={(e) => e.target.value && setFrom(e.target.value)} />
        </label>
        <label>
          {t('usage.filter.to')}
          <input type="date" value={to} min={from} onChange={(e) => e.target.value && setTo(e.target.value)} />
        </label>
      </form>
      {s && (
        <dl className="figures" aria-label={t('usage.title')}>
          <div>
            <dt>{t('usage.figures.total')}</dt>
            <dd>{tokens(s.total_tokens, lang)}</dd>
          </div>
          <div>
            <dt>{t('usage.figures.input')}</dt>
            <dd>{tokens(s.total_input_tokens, lang)}</dd>
          </div>
          <div>
            <dt>{t('usage.figures.output')}</dt>
            <dd>{tokens(s.total_output_tokens, lang)}</dd>
          </div>
          <div>
            <dt>{t('usage.figures.thinking')}</dt>
            <dd>{tokens(s.total_thinking_tokens, lang)}</dd>
          </div>
          <div>
            <dt>{t('usage.figures.cost')}</dt>
            <dd>{usd(s.total_estimated_cost_usd, lang)}</dd>
          </div>
          <div>
            <dt>{t('usage.figures.records')}</dt>
            <dd>{s.record_count}</dd>
          </div>
          <div>
            <dt>{t('usage.figures.average')}</dt>
            <dd>{tokens(Math.round(s.avg_tokens_per_interaction), lang)}</dd>
          </div>
        </dl>
      )}
      <section aria-labelledby="chart-title">
        <h2 id="chart-title">{t('usage.chart.overTime')}</h2>
        {s?.record_count === 0 ? (
          <p className="hint">{t('usage.chart.empty')}</p>
        ) : (
          days.data && (
            <Suspense fallback={<p className="hint">{t('app.loading')}</p>}>
              <UsageChart
                days={chart.days}
                series={chart.series}
                label={t('usage.chart.summary', { from, to, total: tokens(s?.total_tokens ?? 0, lang) })}
              />
            </Suspense>
          )
        )}
      </section>
      <GroupTable id="by-agent" title={t('usage.groups.executor')} rows={agents.data} />
      <GroupTable id="by-model" title={t('usage.groups.model')} rows={records.data && byModel(records.data, t('usage.groups.unknownModel'))} />
      <GroupTable id="by-project" title={t('usage.groups.project')} rows={byProject.data} name={(k) => names.get(k) ?? (k === 'unknown' ? t('usage.groups.unknown') : k)} />
      <GroupTable id="by-task" title={t('usage.groups.task')} rows={byTask.data} name={(k) => <TaskName id={k} />} budget />
      <RecordTable id="recent" title={t('usage.records.title')} rows={records.data?.slice(0, 20)} />
      <RecordTable id="anomalies" title={t('usage.anomalies.title')} rows={anomalies.data} empty={t('usage.anomalies.empty')} />
    </>
  );
}

function RecordTable({ id, title, rows, empty }: { id: string; title: string; rows: TokenRecord[] | undefined; empty?: string }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  if (!rows) return null;
  if (!rows.length && !empty) return null;
  return (
    <section aria-labelledby={id}>
      <h2 id={id}>{title}</h2>
      {!rows.length ? (
        <p className="hint">{empty}</p>
      ) : (
        <table className="table" aria-labelledby={id}>
          <thead>
            <tr>
              <th scope="col">{t('usage.records.when')}</th>
              <th scope="col">{t('usage.records.agent')}</th>
              <th scope="col">{t('usage.records.model')}</th>
              <th scope="col">{t('usage.records.scenario')}</th>
              <th scope="col" className="num">{t('usage.groups.input')}</th>
              <th scope="col" className="num">{t('usage.groups.output')}</th>
              <th scope="col" className="num">{t('usage.groups.tokens')}</th>
              <th scope="col" className="num">{t('usage.groups.cost')}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r) => (
              <tr key={r.id}>
                <td>{formatTime(r.created_at, lang)}</td>
                <td>{r.executor_type}</td>
                <td>{r.model_name ?? ''}</td>
                <td>{r.scenario}</td>
                <td className="num">{tokens(r.input_tokens, lang)}</td>
                <td className="num">{tokens(r.output_tokens, lang)}</td>
                <td className="num">{tokens(r.total_tokens, lang)}</td>
                <td className="num">{r.estimated_cost_usd === null ? '' : usd(r.estimated_cost_usd, lang)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}
