// An attempt's screen: the sessions of the attempt and, for the chosen one,
// its live conversation with the answers to approvals, the runs with their
// raw output beside it, and the message box to talk to the agent.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useParams } from 'react-router-dom';
import type { ExecutionProcess, ExecutorProfileId, ProcessesDocument, Session } from '../../api/conversation';
import { api, streams } from '../../api/endpoints';
import { useTasks } from '../../api/lists';
import { sessionApi } from '../../api/sessions';
import { useLive } from '../../api/useLive';
import { notify, notifyError } from '../../components/toast';
import { AttemptPanels } from './changes/AttemptPanels';
import { Composer } from './Composer';
import { Conversation, type ConversationActions } from './Conversation';
import { ConversationStore } from './conversationStore';
import { RawLogs } from './RawLogs';
import { RunList } from './RunList';
import { SwitchAgent } from './SwitchAgent';
import './conversation.css';
import { formatTime } from '../../components/time';

// The agents whose sign-in or installation the API runs as a set-up script.
const setUpAgents = ['CODEX', 'CURSOR_AGENT'];

// The runs of a session that are still part of it, oldest first.
function liveRuns(doc: ProcessesDocument | undefined): ExecutionProcess[] {
  return Object.values(doc?.execution_processes ?? {})
    .filter((p) => !p.dropped)
    .sort((a, b) => a.created_at.localeCompare(b.created_at));
}

// The profile a run was started with, for the next message of its session.
function profileOf(run: ExecutionProcess | undefined, session: Session): ExecutorProfileId {
  const action = (run as { executor_action?: { typ?: { executor_profile_id?: ExecutorProfileId } } } | undefined)
    ?.executor_action?.typ?.executor_profile_id;
  return action ?? { executor: session.executor ?? 'CLAUDE_CODE', variant: null };
}

export default function AttemptPage() {
  const { t, i18n } = useTranslation();
  const { projectId, taskId, attemptId } = useParams();
  const sessions = useQuery({
    queryKey: ['sessions', attemptId],
    queryFn: () => api.sessions(attemptId!),
    // A new attempt's session appears once its start got that far.
    refetchInterval: (q) => (q.state.data?.length ? false : 1000),
  });
  const task = useQuery({ queryKey: ['task', taskId], queryFn: () => api.task(taskId!) });
  const { tasks } = useTasks(projectId);
  const taskStatus = tasks?.[taskId!]?.status ?? task.data?.status;
  const attempts = useQuery({ queryKey: ['attempts', taskId], queryFn: () => api.taskAttempts(taskId!) });
  const attempt = attempts.data?.find((a) => a.id === attemptId);
  // The most recently used session unless the user picked another.
  const [picked, setPicked] = useState<string | null>(null);
  const session = sessions.data?.find((s) => s.id === picked) ?? sessions.data?.[0];

  return (
    <section className="attempt" aria-labelledby="attempt-title">
      <header className="attempt-header">
        <h1 id="attempt-title">
          {task.data ? t('conversation.titleOf', { task: task.data.title }) : t('conversation.title')}
        </h1>
        {attempt && <code>{attempt.branch}</code>}
        {taskStatus && (
          <span className={`badge${taskStatus === 'inreview' ? ' badge-review' : ''}`} role="status">
            {t(`status.${taskStatus}`)}
          </span>
        )}
        <Link to={`/projects/${projectId}/tasks/${taskId}`}>{t('conversation.backToTask')}</Link>
        {(sessions.data?.length ?? 0) > 1 && (
          <select aria-label={t('conversation.session')} value={session?.id} onChange={(e) => setPicked(e.target.value)}>
            {sessions.data!.map((s) => (
              <option key={s.id} value={s.id}>
                {t('conversation.sessionOf', { when: formatTime(s.created_at, i18n.language), agent: s.executor ?? '' })}
              </option>
            ))}
          </select>
        )}
      </header>
      {session ? (
        <SessionView key={session.id} attemptId={attemptId!} session={session} onOpened={setPicked} />
      ) : (
        <p className="hint">{t('conversation.starting')}</p>
      )}
      <AttemptPanels attemptId={attemptId!} />
    </section>
  );
}

interface SessionProps {
  attemptId: string;
  session: Session;
  onOpened: (sessionId: string) => void;
}

function SessionView({ attemptId, session, onOpened }: SessionProps) {
  const { t } = useTranslation();
  const processes = useLive<ProcessesDocument>(streams.sessionProcesses(session.id));
  const runs = useMemo(() => liveRuns(processes.doc), [processes.doc]);
  const agentRuns = useMemo(() => runs.filter((r) => r.run_reason === 'codingagent'), [runs]);
  const running = runs.some((r) => r.status === 'running');
  const profile = profileOf(agentRuns.at(-1), session);

  const [store] = useState(() => new ConversationStore());
  useEffect(() => () => store.close(), [store]);
  useEffect(() => store.setRuns(agentRuns), [store, agentRuns]);

  // The agent's turns count as seen once shown here, each finished one included.
  const finished = agentRuns.filter((r) => r.status !== 'running').length;
  useEffect(() => {
    if (finished) sessionApi.markSeen(attemptId).catch(() => {});
  }, [attemptId, finished]);

  // The raw output is read only once asked for: a long run's is as long as its conversation.
  const [rawRun, setRawRun] = useState<string | null>(null);
  const [rawShown, setRawShown] = useState(false);
  const shownRaw = runs.find((r) => r.id === rawRun) ?? runs.at(-1);

  const stop = useMutation({ mutationFn: () => api.stopAttempt(attemptId), onError: notifyError });
  const actions = useMemo<ConversationActions>(
    () => ({
      onAnswer: (processId, approvalId, answer) =>
        api.respondApproval(approvalId, processId, answer).catch((e: unknown) => {
          notifyError(e);
          throw e;
        }),
      onSetup: setUpAgents.includes(profile.executor)
        ? () =>
            sessionApi.runAgentSetup(attemptId, profile).then(
              () => notify(t('conversation.setupStarted')),
              (e: unknown) => notifyError(e),
            )
        : null,
      imageUrl: (src) => (src.startsWith('.zelqo-images/') ? sessionApi.attemptImageUrl(attemptId, src) : src),
    }),
    // The profile is compared by value: a new object per render is the same profile.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [attemptId, profile.executor, profile.variant, t],
  );

  return (
    <div className="attempt-body">
      <div className="attempt-main">
        <p className="hint" role="status">
          {running ? t('attempt.running') : t('attempt.idle')}
        </p>
        <Conversation store={store} actions={actions} emptyText={t('conversation.empty')} />
        <Composer
          attemptId={attemptId}
          sessionId={session.id}
          profile={profile}
          running={running}
          onStop={() => stop.mutate()}
          onSent={() => store.jumpToEnd()}
        />
      </div>
      <aside className="attempt-side" aria-label={t('conversation.runs')}>
        <h2>{t('conversation.runs')}</h2>
        <RunList
          sessionId={session.id}
          runs={runs}
          picked={rawShown ? (shownRaw?.id ?? null) : null}
          onPick={(id) => {
            setRawRun(id);
            setRawShown(true);
          }}
        />
        <SwitchAgent session={session} onOpened={onOpened} />
        {shownRaw && (
          <button type="button" aria-expanded={rawShown} onClick={() => setRawShown(!rawShown)}>
            {rawShown ? t('conversation.hideRawOutput') : t('conversation.showRawOutput')}
          </button>
        )}
        {shownRaw && rawShown && (
          <RawLogs key={shownRaw.id} processId={shownRaw.id} title={t('conversation.rawOutput')} />
        )}
      </aside>
    </div>
  );
}
