// The runs of the session, oldest first: what each ran for, how it stands and
// when it started; a running one can be stopped on its own, an agent run can
// be undone with the ones after it (the worktrees going back to where they
// were), and picking one shows its raw output.
import { useMutation } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { ExecutionProcess } from '../../api/conversation';
import { sessionApi } from '../../api/sessions';
import { notifyError } from '../../components/toast';
import { formatTime } from '../../components/time';

interface Props {
  sessionId: string;
  runs: ExecutionProcess[];
  picked: string | null;
  onPick: (id: string) => void;
}

export function RunList({ sessionId, runs, picked, onPick }: Props) {
  const { t, i18n } = useTranslation();
  const stop = useMutation({ mutationFn: sessionApi.stopProcess, onError: notifyError });
  const [undoing, setUndoing] = useState<string | null>(null);
  const reset = useMutation({
    mutationFn: (id: string) => sessionApi.resetTo(sessionId, id),
    onSettled: () => setUndoing(null),
    onError: notifyError,
  });
  return (
    <ol className="plain-list run-list" aria-label={t('conversation.runs')}>
      {runs.map((r, i) => (
        <li key={r.id} className={r.id === picked ? 'run run-picked' : 'run'}>
          <button
            type="button"
            className="link"
            aria-pressed={r.id === picked}
            onClick={() => onPick(r.id)}
          >
            {t('conversation.runOf', {
              n: i + 1,
              reason: t(`conversation.runReason.${r.run_reason}`, { defaultValue: r.run_reason }),
            })}
          </button>{' '}
          <span className={`badge run-${r.status}`}>{t(`conversation.runStatus.${r.status}`)}</span>{' '}
          <span className="hint">{formatTime(r.created_at, i18n.language, 'time')}</span>
          {r.exit_code != null && r.status !== 'running' && (
            <span className="hint"> {t('conversation.exitCode', { code: r.exit_code })}</span>
          )}
          {r.status === 'running' && (
            <button
              type="button"
              className="danger"
              aria-label={t('conversation.stopRun', { n: i + 1 })}
              onClick={() => stop.mutate(r.id)}
            >
              {t('conversation.stop')}
            </button>
          )}
          {r.run_reason === 'codingagent' &&
            (undoing === r.id ? (
              <span className="inline-form">
                <button type="button" className="danger" onClick={() => reset.mutate(r.id)} disabled={reset.isPending}>
                  {t('conversation.undoConfirm', { n: i + 1 })}
                </button>
                <button type="button" onClick={() => setUndoing(null)}>
                  {t('task.cancel')}
                </button>
              </span>
            ) : (
              <button type="button" onClick={() => setUndoing(r.id)}>
                {t('conversation.undoRun', { n: i + 1 })}
              </button>
            ))}
        </li>
      ))}
    </ol>
  );
}
