// Handing the conversation to another agent, or starting afresh: either
// opens a new session of the attempt, which the screen then shows.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Session } from '../../api/conversation';
import { api } from '../../api/endpoints';
import { queryClient } from '../../api/queryClient';
import { sessionApi } from '../../api/sessions';
import { notifyError } from '../../components/toast';
import { agentVariants } from '../task/StartAttempt';

interface Props {
  session: Session;
  onOpened: (sessionId: string) => void;
}

export function SwitchAgent({ session, onOpened }: Props) {
  const { t } = useTranslation();
  const profiles = useQuery({ queryKey: ['profiles'], queryFn: api.profiles });
  const agents = profiles.data ? agentVariants(profiles.data.content) : {};
  const names = Object.keys(agents).sort();
  const [target, setTarget] = useState('');
  const chosen = target || names.find((n) => n !== session.executor) || names[0] || '';
  const opened = (sessionId: string) => {
    void queryClient.invalidateQueries({ queryKey: ['sessions', session.workspace_id] });
    onOpened(sessionId);
  };
  const handOver = useMutation({
    mutationFn: () => sessionApi.switchAgent(session, { executor: chosen, variant: null }, null),
    onSuccess: (run) => opened(run.session_id),
    onError: notifyError,
  });
  const fresh = useMutation({
    mutationFn: () => sessionApi.createSession(session.workspace_id, session.executor),
    onSuccess: (s) => opened(s.id),
    onError: notifyError,
  });
  return (
    <div className="panel-actions switch-agent">
      <label>
        {t('conversation.handOverTo')}{' '}
        <select value={chosen} onChange={(e) => setTarget(e.target.value)}>
          {names.map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </select>
      </label>
      <button type="button" disabled={!chosen || handOver.isPending} onClick={() => handOver.mutate()}>
        {t('conversation.handOver')}
      </button>
      <button type="button" disabled={fresh.isPending} onClick={() => fresh.mutate()}>
        {t('conversation.newSession')}
      </button>
    </div>
  );
}
