// The chat with Zelqo, the built-in assistant. The chat route stores the
// message and answers the prompt built from the conversation; the prompt
// runs as a follow-up in the built-in assistant's own workspace, and its
// answer is stored back as the assistant's chat message. What the answer
// proposes (an assistant, a schedule) is done only when the user says so.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { assistantApi, chatReplyKey, type ChatMessage } from '../../api/assistant';
import type { NormalizedEntry, ProcessesDocument } from '../../api/conversation';
import { streams } from '../../api/endpoints';
import { queryClient } from '../../api/queryClient';
import { useLive } from '../../api/useLive';
import { ConfirmDialog } from '../../components/Dialog';
import { Markdown } from '../../components/Markdown';
import { formatTime } from '../../components/time';
import { errorText, notifyError } from '../../components/toast';
import { applyEntryOps, emptyLog, type EntryLog } from '../attempt/entryLog';
import { readChatAnswer, type ProposedAction } from './chatReply';

const chatKey = ['butler-chat'];

interface Pending {
  sessionId: string;
  processId: string;
  zelqoId: string;
}

async function send(message: string): Promise<Pending> {
  const boot = await assistantApi.bootstrap();
  const reply = await assistantApi.chat(message);
  void queryClient.invalidateQueries({ queryKey: chatKey });
  const zelqo = await assistantApi.assistant(reply.zelqo_assistant_id);
  const executor = zelqo?.executor_profile_id || 'CLAUDE_CODE';
  const sessionId = boot.session_id ?? (await assistantApi.createSession(boot.workspace_id, executor)).id;
  const process = await assistantApi.runInSession(sessionId, reply.prompt, executor);
  return { sessionId, processId: process.id, zelqoId: reply.zelqo_assistant_id };
}

// Follows the run of one prompt and stores its last answer once it ends.
function PendingReply({ pending, onDone }: { pending: Pending; onDone: () => void }) {
  const { t } = useTranslation();
  const processes = useLive<ProcessesDocument>(streams.sessionProcesses(pending.sessionId));
  const logs = useLive<EntryLog>(streams.conversation(pending.processId), {
    initial: emptyLog(),
    apply: (doc, ops) => applyEntryOps(doc as EntryLog | null, ops),
  });
  const status = processes.doc?.execution_processes?.[pending.processId]?.status;
  const saving = useRef(false);
  // The conversation stream ends once every entry of the run is in; a run
  // that ended without it is given a moment before its answer is read.
  const [overdue, setOverdue] = useState(false);
  const ended = !!status && status !== 'running';
  useEffect(() => {
    if (!ended) return;
    const timer = setTimeout(() => setOverdue(true), 5000);
    return () => clearTimeout(timer);
  }, [ended]);

  useEffect(() => {
    if (!(logs.state === 'ended' || (ended && overdue)) || saving.current) return;
    saving.current = true;
    const said = (logs.doc?.slots ?? [])
      .flatMap((slot) => (slot?.type === 'NORMALIZED_ENTRY' ? [slot.content as NormalizedEntry] : []))
      .filter((entry) => entry.entry_type.type === 'assistant_message')
      .at(-1)?.content;
    if (!said?.trim()) {
      notifyError(new Error(t('assistant.chat.failed')));
      onDone();
      return;
    }
    assistantApi
      .createMemory(pending.zelqoId, { memory_type: 'B', key: chatReplyKey(new Date()), value: said, confidence: 1, source: 'assistant' })
      .catch(notifyError)
      .finally(() => {
        void queryClient.invalidateQueries({ queryKey: chatKey });
        onDone();
      });
  }, [ended, overdue, logs.state, logs.doc, pending, onDone, t]);

  return (
    <p className="chat-thinking" role="status">
      {t('assistant.chat.thinking')}
    </p>
  );
}

function Proposal({ action }: { action: ProposedAction }) {
  const { t } = useTranslation();
  const [done, setDone] = useState(false);
  const apply = useMutation({
    mutationFn: async () => {
      if (action.type === 'create_assistant') {
        const d = action.data;
        await assistantApi.create({
          name: d.name,
          goal: d.goal ?? '',
          persona: d.persona ?? '',
          responsibilities_json: d.responsibilities_json ?? '[]',
          capabilities_json: '[]',
          executor_profile_id: d.executor_profile_id ?? 'CLAUDE_CODE',
          llm_model: '',
          enabled: d.enabled ?? true,
        });
      } else {
        const d = action.data;
        const owner = (await assistantApi.assistants()).find((a) => a.name === d.assistant_name);
        if (!owner) throw new Error(t('assistant.chat.noSuchAssistant', { name: d.assistant_name }));
        await assistantApi.createSchedule(owner.id, { name: d.name, schedule_kind: d.schedule_kind, schedule_value: d.schedule_value });
      }
    },
    onSuccess: () => {
      setDone(true);
      void queryClient.invalidateQueries({ queryKey: ['assistants'] });
    },
    onError: notifyError,
  });
  const text =
    action.type === 'create_assistant'
      ? t('assistant.chat.proposeAssistant', { name: action.data.name })
      : t('assistant.chat.proposeSchedule', {
          name: action.data.name,
          assistant: action.data.assistant_name,
          kind: action.data.schedule_kind,
          value: action.data.schedule_value,
        });
  return (
    <li>
      {text}{' '}
      {done ? (
        <span className="badge">{t('assistant.chat.applied')}</span>
      ) : (
        <button type="button" disabled={apply.isPending} onClick={() => apply.mutate()} aria-label={`${t('assistant.chat.apply')}: ${text}`}>
          {t('assistant.chat.apply')}
        </button>
      )}
    </li>
  );
}

function Message({ message }: { message: ChatMessage }) {
  const { t, i18n } = useTranslation();
  const answer = message.role === 'assistant' ? readChatAnswer(message.content) : null;
  return (
    <article className={`chat-message chat-${message.role}`}>
      <p className="entry-who">
        <strong>{message.role === 'user' ? t('assistant.chat.you') : t('assistant.chat.zelqo')}</strong>
        <time dateTime={message.timestamp}>{formatTime(message.timestamp, i18n.language)}</time>
      </p>
      <Markdown text={answer ? answer.message : message.content} />
      {answer && answer.actions.length > 0 && (
        <div className="chat-proposals">
          <p className="hint">{t('assistant.chat.proposals')}</p>
          <ul className="plain-list">
            {answer.actions.map((a, i) => (
              <Proposal key={i} action={a} />
            ))}
          </ul>
        </div>
      )}
    </article>
  );
}

export function ButlerChat() {
  const { t } = useTranslation();
  const messages = useQuery({ queryKey: chatKey, queryFn: assistantApi.chatMessages });
  const [text, setText] = useState('');
  const [pending, setPending] = useState<Pending | null>(null);
  const [clearing, setClearing] = useState(false);
  const sending = useMutation({
    mutationFn: send,
    onSuccess: (p) => {
      setText('');
      setPending(p);
    },
  });
  const clear = useMutation({
    mutationFn: assistantApi.clearChat,
    onSettled: () => void queryClient.invalidateQueries({ queryKey: chatKey }),
    onError: notifyError,
  });
  const log = useRef<HTMLDivElement>(null);
  useEffect(() => {
    log.current?.scrollTo({ top: log.current.scrollHeight });
  }, [messages.data, pending]);
  const busy = sending.isPending || pending !== null;

  return (
    <section className="chat" aria-labelledby="chat-title">
      <header className="section-header">
        <h2 id="chat-title">{t('assistant.chat.title')}</h2>
        <button type="button" onClick={() => setClearing(true)} disabled={!messages.data?.length}>
          {t('assistant.chat.clear')}
        </button>
      </header>
      <div className="chat-log" role="log" aria-label={t('assistant.chat.log')} ref={log} tabIndex={0}>
        {messages.data?.length === 0 && !busy && <p className="hint">{t('assistant.chat.empty')}</p>}
        {messages.data?.map((m, i) => <Message key={`${i}:${m.timestamp}`} message={m} />)}
        {pending && <PendingReply pending={pending} onDone={() => setPending(null)} />}
      </div>
      <form
        className="follow-up"
        onSubmit={(e) => {
          e.preventDefault();
          if (text.trim() && !busy) sending.mutate(text);
        }}
      >
        <label className="visually-hidden" htmlFor="chat-message">
          {t('assistant.chat.message')}
        </label>
        <textarea
          id="chat-message"
          rows={3}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && (e.metaKey || e.ctrlKey)) e.currentTarget.form?.requestSubmit();
          }}
        />
        {sending.error && (
          <p className="form-error" role="alert">
            {errorText(sending.error)}
          </p>
        )}
        <button type="submit" className="primary" disabled={busy || !text.trim()}>
          {t('assistant.chat.send')}
        </button>
      </form>
      {clearing && (
        <ConfirmDialog
          title={t('assistant.chat.clear')}
          text={t('assistant.chat.clearConfirm')}
          onConfirm={() => {
            setClearing(false);
            clear.mutate();
          }}
          onClose={() => setClearing(false)}
        />
      )}
    </section>
  );
}
