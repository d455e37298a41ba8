// An attempt's screen: the live conversation of its agent runs, the answers
// to the tool uses waiting for approval, a follow-up box and the stop button.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useParams } from 'react-router-dom';
import type {
  ApprovalAnswer,
  ExecutionProcess,
  ExecutorProfileId,
  LogsDocument,
  ProcessesDocument,
  Session,
} from '../../api/conversation';
import { api, streams } from '../../api/endpoints';
import { useLive } from '../../api/useLive';
import { notifyError } from '../../components/toast';
import { AttemptPanels } from './changes/AttemptPanels';
import { EntryView } from './EntryView';
import { entriesOf, isShown, type ConversationItem } from './entries';
import { atBottom } from './tail';

// The agent runs of a session, oldest first; set-up scripts and dropped runs left out.
function agentRuns(doc: ProcessesDocument | undefined): ExecutionProcess[] {
  return Object.values(doc?.execution_processes ?? {})
    .filter((p) => p.run_reason === 'codingagent' && !p.dropped)
    .sort((a, b) => a.created_at.localeCompare(b.created_at));
}

// The profile a run was started with, for its follow-up.
function profileOf(run: ExecutionProcess | undefined, session: Session): ExecutorProfileId {
  const action = (run as { executor_action?: { typ?: { executor_profile_id?: ExecutorProfileId } } } | undefined)
    ?.executor_action?.typ?.executor_profile_id;
  return action ?? { executor: session.executor ?? 'CLAUDE_CODE', variant: null };
}

// Reads one run's conversation and hands its entries up.
function RunFeed({ id, onEntries }: { id: string; onEntries: (id: string, items: ConversationItem[]) => void }) {
  const { doc } = useLive<LogsDocument>(streams.conversation(id), { initial: { entries: [] } });
  useEffect(() => onEntries(id, entriesOf(id, doc)), [id, doc, onEntries]);
  return null;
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
  const attempts = useQuery({ queryKey: ['attempts', taskId], queryFn: () => api.taskAttempts(taskId!) });
  const attempt = attempts.data?.find((a) => a.id === attemptId);
  // The most recently used session unless the user picked another.
  const [picked, setPicked] = useState<string | null>(null);
  const session = sessions.data?.find((s) => s.id === picked) ?? sessions.data?.[0];
  const processes = useLive<ProcessesDocument>(session ? streams.sessionProcesses(session.id) : null);
  const runs = useMemo(() => agentRuns(processes.doc), [processes.doc]);
  const running = runs.some((r) => r.status === 'running');

  const [feeds, setFeeds] = useState<Record<string, ConversationItem[]>>({});
  const onEntries = useCallback(
    (id: string, items: ConversationItem[]) => setFeeds((prev) => (prev[id] === items ? prev : { ...prev, [id]: items })),
    [],
  );
  const items = useMemo(
    () => runs.flatMap((r) => feeds[r.id] ?? []).filter((i) => isShown(i.entry)),
    [runs, feeds],
  );

  const scroller = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 96,
    getItemKey: (i) => items[i]!.key,
    overscan: 6,
  });
  useEffect(() => {
    if (following.current && items.length) virtualizer.scrollToIndex(items.length - 1, { align: 'end' });
  }, [items, virtualizer]);

  const answer = useMutation({
    mutationFn: (a: { approvalId: string; processId: string; answer: ApprovalAnswer }) =>
      api.respondApproval(a.approvalId, a.processId, a.answer),
    onError: notifyError,
  });
  const [prompt, setPrompt] = useState('');
  const followUp = useMutation({
    mutationFn: () => api.followUp(session!.id, prompt.trim(), profileOf(runs.at(-1), session!)),
    onSuccess: () => setPrompt(''),
    onError: notifyError,
  });
  const stop = useMutation({ mutationFn: () => api.stopAttempt(attemptId!), onError: notifyError });

  return (
    <section className="attempt" aria-labelledby="attempt-title">
      <header className="attempt-header">
        <h1 id="attempt-title">
          {task.data ? t('conversation.titleOf', { task: task.data.title }) : t('conversation.title')}
        </h1>
        {attempt && <code>{attempt.branch}</code>}
        <Link to={`/projects/${projectId}/tasks/${taskId}`}>{t('conversation.backToTask')}</Link>
        <span className="badge">{running ? t('attempt.running') : t('attempt.idle')}</span>
        {(sessions.data?.length ?? 0) > 1 && (
          <select aria-label={t('conversation.session')} value={session?.id} onChange={(e) => setPicked(e.target.value)}>
            {sessions.data!.map((s) => (
              <option key={s.id} value={s.id}>
                {t('conversation.sessionOf', { when: new Date(s.created_at).toLocaleString(i18n.language), agent: s.executor ?? '' })}
              </option>
            ))}
          </select>
        )}
        {running && (
          <button type="button" className="danger" onClick={() => stop.mutate()} disabled={stop.isPending}>
            {t('conversation.stop')}
          </button>
        )}
      </header>
      {runs.map((r) => (
        <RunFeed key={r.id} id={r.id} onEntries={onEntries} />
      ))}
      <div
        ref={scroller}
        className="conversation"
        role="log"
        aria-label={t('conversation.log')}
        tabIndex={0}
        onScroll={(e) => {
          const el = e.currentTarget;
          following.current = atBottom(el.scrollTop, el.clientHeight, el.scrollHeight);
        }}
      >
        {items.length === 0 && <p className="hint">{session ? t('conversation.empty') : t('conversation.starting')}</p>}
        <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
          {virtualizer.getVirtualItems().map((v) => {
            const item = items[v.index]!;
            return (
              <div
                key={v.key}
                data-index={v.index}
                ref={virtualizer.measureElement}
                style={{ position: 'absolute', top: 0, left: 0, width: '100%', transform: `translateY(${v.start}px)` }}
              >
                <EntryView
                  entry={item.entry}
                  onAnswer={(approvalId, a) => answer.mutate({ approvalId, processId: item.processId, answer: a })}
                />
              </div>
            );
          })}
        </div>
      </div>
      <form
        className="follow-up"
        onSubmit={(e) => {
          e.preventDefault();
          if (prompt.trim() && session) followUp.mutate();
        }}
      >
        <label htmlFor="follow-up">{t('conversation.followUp')}</label>
        <textarea id="follow-up" value={prompt} onChange={(e) => setPrompt(e.target.value)} rows={3} />
        <button type="submit" disabled={!prompt.trim() || !session || running || followUp.isPending}>
          {t('conversation.send')}
        </button>
      </form>
      <AttemptPanels attemptId={attemptId!} />
    </section>
  );
}
