// The log of what agents and assistants did with models and tools: events
// filtered by task, session, category, type and status, their totals, and
// each trace's steps in order.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { usageApi, type AiLog, type AiLogFilter } from '../../api/usage';
import { queryClient } from '../../api/queryClient';
import { ConfirmDialog, Dialog } from '../../components/Dialog';
import { notify, notifyError } from '../../components/toast';
import { isoDay } from './days';
import { formatTime } from '../../components/time';

const categories = ['hook', 'prompt', 'tool_call', 'skill', 'message'];
const statuses = ['ok', 'error', 'pending'];
const pageSize = 100;

function Step({ log }: { log: AiLog }) {
  const { t, i18n } = useTranslation();
  return (
    <li className="log-step">
      <p className="entry-who">
        <span className={`badge status-${log.status}`}>{log.status}</span> <strong>{log.event_category}</strong> {log.event_type}
        {log.event_subtype && ` · ${log.event_subtype}`} · {formatTime(log.created_at, i18n.language)}
        {log.duration_ms !== null && ` · ${log.duration_ms} ms`}
      </p>
      {log.input_data && (
        <details>
          <summary>{t('usage.log.input')}</summary>
          <pre className="entry-output" tabIndex={0}>{log.input_data}</pre>
        </details>
      )}
      {log.output_data && (
        <details>
          <summary>{t('usage.log.output')}</summary>
          <pre className="entry-output" tabIndex={0}>{log.output_data}</pre>
        </details>
      )}
      {log.error_message && <p className="form-error">{log.error_message}</p>}
    </li>
  );
}

function Trace({ traceId, onClose }: { traceId: string; onClose: () => void }) {
  const { t } = useTranslation();
  const steps = useQuery({ queryKey: ['ai-trace', traceId], queryFn: () => usageApi.trace(traceId) });
  return (
    <Dialog title={t('usage.log.steps', { trace: traceId })} onClose={onClose} wide>
      <ol className="plain-list">
        {steps.data?.map((s) => (
          <Step key={s.id} log={s} />
        ))}
      </ol>
    </Dialog>
  );
}

// Old entries deleted: those stamped before the start of the chosen day.
function Cleanup() {
  const { t } = useTranslation();
  const [day, setDay] = useState(isoDay(-30));
  const [asking, setAsking] = useState(false);
  const clean = useMutation({
    mutationFn: () => usageApi.cleanLogs(`${day} 00:00:00`),
    onSuccess: (count) => {
      notify(t('usage.log.cleaned', { count }));
      void queryClient.invalidateQueries({ queryKey: ['ai-logs'] });
      void queryClient.invalidateQueries({ queryKey: ['ai-log-stats'] });
    },
    onError: notifyError,
  });
  return (
    <form
      className="inline-form"
      aria-label={t('usage.log.cleanup')}
      onSubmit={(e) => {
        e.preventDefault();
        if (day) setAsking(true);
      }}
    >
      <label>
        {t('usage.log.before')}
        <input type="date" value={day} onChange={(e) => setDay(e.target.value)} />
      </label>
      <button type="submit" className="danger" disabled={!day || clean.isPending}>
        {t('usage.log.cleanup')}
      </button>
      {asking && (
        <ConfirmDialog
          title={t('usage.log.cleanup')}
          text={t('usage.log.cleanupConfirm', { day })}
          onConfirm={() => {
            setAsking(false);
            clean.mutate();
          }}
          onClose={() => setAsking(false)}
        />
      )}
    </form>
  );
}

export function AiLogPage() {
  const { t, i18n } = useTranslation();
  const [draft, setDraft] = useState<AiLogFilter>({});
  const [filter, setFilter] = useState<AiLogFilter>({});
  const [limit, setLimit] = useState(pageSize);
  const [trace, setTrace] = useState<string | null>(null);
  const logs = useQuery({ queryKey: ['ai-logs', filter, limit], queryFn: () => usageApi.logs({ ...filter, limit }) });
  const stats = useQuery({ queryKey: ['ai-log-stats', filter.task_id], queryFn: () => usageApi.logStats(filter.task_id) });
  const set = (key: keyof AiLogFilter) => (e: { target: { value: string } }) => setDraft({ ...draft, [key]: e.target.value || undefined });
  const s = stats.data;
  return (
    <>
      {s && (
        <dl className="figures" aria-label={t('usage.log.title')}>
          {(
            [
              ['total', s.total_count],
              ['prompts', s.prompt_count],
              ['tools', s.tool_call_count],
              ['hooks', s.hook_count],
              ['skills', s.skill_count],
              ['messages', s.message_count],
              ['errors', s.error_count],
            ] as const
          ).map(([k, v]) => (
            <div key={k}>
              <dt>{t(`usage.log.stats.${k}`)}</dt>
              <dd>{v}</dd>
            </div>
          ))}
          {s.avg_duration_ms !== null && (
            <div>
              <dt>{t('usage.log.stats.avg')}</dt>
              <dd>{Math.round(s.avg_duration_ms)} ms</dd>
            </div>
          )}
        </dl>
      )}
      <form
        className="inline-form"
        aria-label={t('usage.log.apply')}
        onSubmit={(e) => {
          e.preventDefault();
          setLimit(pageSize);
          setFilter(draft);
        }}
      >
        <label>
          {t('usage.log.category')}
          <select value={draft.event_category ?? ''} onChange={set('event_category')}>
            <option value="">{t('usage.log.any')}</option>
            {categories.map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('usage.log.type')}
          <input value={draft.event_type ?? ''} onChange={set('event_type')} />
        </label>
        <label>
          {t('usage.log.status')}
          <select value={draft.status ?? ''} onChange={set('status')}>
            <option value="">{t('usage.log.any')}</option>
            {statuses.map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('usage.log.task')}
          <input value={draft.task_id ?? ''} onChange={set('task_id')} />
        </label>
        <label>
          {t('usage.log.session')}
          <input value={draft.session_id ?? ''} onChange={set('session_id')} />
        </label>
        <button type="submit">{t('usage.log.apply')}</button>
      </form>
      {logs.data?.length === 0 && <p className="hint">{t('usage.log.empty')}</p>}
      {!!logs.data?.length && (
        <table className="table" aria-label={t('usage.log.title')}>
          <thead>
            <tr>
              <th scope="col">{t('usage.log.when')}</th>
              <th scope="col">{t('usage.log.category')}</th>
              <th scope="col">{t('usage.log.type')}</th>
              <th scope="col">{t('usage.log.status')}</th>
              <th scope="col" className="num">{t('usage.log.duration')}</th>
              <th scope="col">{t('usage.log.trace')}</th>
            </tr>
          </thead>
          <tbody>
            {logs.data.map((l) => (
              <tr key={l.id}>
                <td>{formatTime(l.created_at, i18n.language)}</td>
                <td>{l.event_category}</td>
                <td>
                  {l.event_type}
                  {l.error_message && <div className="form-error">{l.error_message}</div>}
                </td>
                <td>
                  <span className={`badge status-${l.status}`}>{l.status}</span>
                </td>
                <td className="num">{l.duration_ms ?? ''}</td>
                <td>
                  {l.trace_id && (
                    <button type="button" className="link" title={t('usage.log.openTrace', { trace: l.trace_id })} onClick={() => setTrace(l.trace_id)}>
                      {l.trace_id}
                    </button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {logs.data?.length === limit && (
        <button type="button" onClick={() => setLimit(limit + pageSize)}>
          {t('usage.log.more')}
        </button>
      )}
      {trace && <Trace traceId={trace} onClose={() => setTrace(null)} />}
      <Cleanup />
    </>
  );
}
