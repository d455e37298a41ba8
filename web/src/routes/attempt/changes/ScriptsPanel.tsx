// The attempt's repository scripts on demand (set-up, clean-up, archive and
// the dev server) and the runs of them in its current session, each with its
// live output and a stop button while it runs.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { changes, type ScriptKind } from '../../../api/changes';
import type { ExecutionProcess, ProcessesDocument } from '../../../api/conversation';
import { api, streams } from '../../../api/endpoints';
import { useLive } from '../../../api/useLive';
import { notifyError } from '../../../components/toast';
import { actionErrorText } from './actionErrors';
import { ScriptLog } from './ScriptLog';
import { formatTime } from '../../../components/time';

const scriptReasons = ['setupscript', 'cleanupscript', 'archivescript', 'devserver'];
const kinds: ScriptKind[] = ['setup', 'cleanup', 'archive'];

export function ScriptsPanel({ attemptId }: { attemptId: string }) {
  const { t, i18n } = useTranslation();
  const client = useQueryClient();
  // The same query as the conversation's, so both read one cache entry.
  const sessions = useQuery({ queryKey: ['sessions', attemptId], queryFn: () => api.sessions(attemptId) });
  const session = sessions.data?.[0];
  const processes = useLive<ProcessesDocument>(session ? streams.sessionProcesses(session.id) : null);
  const runs = Object.values(processes.doc?.execution_processes ?? {})
    .filter((p) => scriptReasons.includes(p.run_reason) && !p.dropped)
    .sort((a, b) => b.created_at.localeCompare(a.created_at));
  const [picked, setPicked] = useState<string | null>(null);
  const shown = runs.find((r) => r.id === picked) ?? runs[0];

  const [failure, setFailure] = useState<unknown>(null);
  const started = (p: ExecutionProcess | ExecutionProcess[]) => {
    setFailure(null);
    const first = Array.isArray(p) ? p[0] : p;
    if (first) setPicked(first.id);
    // A first run gives the attempt its first session.
    void client.invalidateQueries({ queryKey: ['sessions', attemptId] });
  };
  const run = useMutation({ mutationFn: (kind: ScriptKind) => changes.runScript(attemptId, kind), onSuccess: started, onError: setFailure });
  const dev = useMutation({ mutationFn: () => changes.startDevServer(attemptId), onSuccess: started, onError: setFailure });
  const stop = useMutation({ mutationFn: (id: string) => changes.stopProcess(id), onError: notifyError });
  const pending = run.isPending || dev.isPending;

  return (
    <section className="scripts" aria-label={t('changes.scripts.title')}>
      <div className="actions" role="group" aria-label={t('changes.scripts.run')}>
        {kinds.map((kind) => (
          <button key={kind} type="button" disabled={pending} onClick={() => run.mutate(kind)}>
            {t(`changes.scripts.kind.${kind}`)}
          </button>
        ))}
        <button type="button" disabled={pending} onClick={() => dev.mutate()}>
          {t('changes.scripts.startDev')}
        </button>
      </div>
      {failure != null && <p role="alert">{actionErrorText(t, failure)}</p>}
      {runs.length === 0 ? (
        <p className="hint">{t('changes.scripts.none')}</p>
      ) : (
        <ul className="script-runs" aria-label={t('changes.scripts.runs')}>
          {runs.map((r) => (
            <li key={r.id}>
              <button type="button" aria-current={r.id === shown?.id ? 'true' : undefined} onClick={() => setPicked(r.id)}>
                {t(`changes.scripts.reason.${r.run_reason}`)} · {formatTime(r.created_at, i18n.language, 'time')}
              </button>{' '}
              <span className={`badge badge-${r.status}`}>{t(`changes.scripts.status.${r.status}`)}</span>
              {r.status === 'running' && (
                <button type="button" className="danger" onClick={() => stop.mutate(r.id)}>
                  {t('changes.scripts.stop', { what: t(`changes.scripts.reason.${r.run_reason}`) })}
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {shown && (
        <ScriptLog
          key={shown.id}
          processId={shown.id}
          label={t('changes.scripts.outputOf', { what: t(`changes.scripts.reason.${shown.run_reason}`) })}
        />
      )}
    </section>
  );
}
