// An assistant's runs, newest first, each opened to its prompt and outcome.
// Runs are not streamed: the list is read again while one is running.
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { assistantApi, type AssistantRun } from '../../api/assistant';
import { formatTime } from '../../components/time';

function RunDetail({ run }: { run: AssistantRun }) {
  const { t } = useTranslation();
  return (
    <dl className="facts">
      {run.error_message && (
        <>
          <dt>{t('assistant.runs.error')}</dt>
          <dd className="form-error">{run.error_message}</dd>
        </>
      )}
      {run.result_json && (
        <>
          <dt>{t('assistant.runs.result')}</dt>
          <dd>
            <code>{run.result_json}</code>
          </dd>
        </>
      )}
      {run.tokens_used !== null && (
        <>
          <dt>{t('assistant.runs.tokens')}</dt>
          <dd>{run.tokens_used}</dd>
        </>
      )}
      {run.tools_called && (
        <>
          <dt>{t('assistant.runs.tools')}</dt>
          <dd>
            <code>{run.tools_called}</code>
          </dd>
        </>
      )}
      {run.prompt_used && (
        <>
          <dt>{t('assistant.runs.prompt')}</dt>
          <dd>
            <pre className="entry-output" tabIndex={0}>{run.prompt_used}</pre>
          </dd>
        </>
      )}
    </dl>
  );
}

export function AssistantRuns({ assistantId }: { assistantId: string }) {
  const { t, i18n } = useTranslation();
  const runs = useQuery({
    queryKey: ['assistant-runs', assistantId],
    queryFn: () => assistantApi.runs(assistantId),
    refetchInterval: (q) => (q.state.data?.some((r) => r.status === 'running' || r.status === 'pending') ? 2000 : 15_000),
  });
  return (
    <section aria-labelledby="runs-title">
      <h2 id="runs-title">{t('assistant.runs.title')}</h2>
      {runs.data?.length === 0 && <p className="hint">{t('assistant.runs.empty')}</p>}
      <ul className="plain-list runs" aria-label={t('assistant.runs.title')}>
        {runs.data?.map((r) => {
          const when = formatTime(r.started_at ?? r.created_at, i18n.language);
          return (
            <li key={r.id}>
              <details>
                <summary>
                  <span className={`badge status-${r.status}`}>{t(`assistant.runs.status_${r.status}`)}</span>{' '}
                  {t(`assistant.runs.trigger_${r.trigger_type}`, { defaultValue: r.trigger_type })} · {when}
                  {r.finished_at && <span className="hint"> → {formatTime(r.finished_at, i18n.language)}</span>}
                </summary>
                <RunDetail run={r} />
              </details>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
