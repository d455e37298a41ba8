// One entry of the conversation, drawn by its type: messages and thinking as
// Markdown, a tool use by its action with the command's output, errors, and
// the approval a waiting tool use asks for.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { ApprovalAnswer, NormalizedEntry } from '../../api/conversation';
import { Markdown } from '../../components/Markdown';
import { actionSubject, commandResult, foldedLines, lineCount } from './entries';

interface Props {
  entry: NormalizedEntry;
  onAnswer: (approvalId: string, answer: ApprovalAnswer) => void;
}

export function EntryView({ entry, onAnswer }: Props) {
  const { t } = useTranslation();
  const type = entry.entry_type;
  switch (type.type) {
    case 'user_message':
    case 'assistant_message':
    case 'thinking':
    case 'system_message':
      return (
        <article className={`entry entry-${type.type}`}>
          <h3 className="entry-who">{t(`conversation.${type.type}`)}</h3>
          <Markdown text={entry.content} />
        </article>
      );
    case 'user_feedback':
      return (
        <article className="entry entry-user_feedback">
          <h3 className="entry-who">{t('conversation.user_feedback', { tool: type.denied_tool })}</h3>
          <Markdown text={entry.content} />
        </article>
      );
    case 'error_message':
      return (
        <article className="entry entry-error" role="alert">
          <h3 className="entry-who">
            {type.error_type.type === 'setup_required' ? t('conversation.setupRequired') : t('conversation.error')}
          </h3>
          <Markdown text={entry.content} />
        </article>
      );
    case 'token_usage_info':
      return (
        <p className="entry hint">
          {t('conversation.tokens', { used: type.total_tokens, window: type.model_context_window })}
        </p>
      );
    case 'tool_use': {
      const action = type.action_type;
      const run = commandResult(action);
      const status = type.status;
      return (
        <article className={`entry entry-tool tool-${status.status}`}>
          <h3 className="entry-who">
            {t(`conversation.action.${type.action_type.action}`, { defaultValue: type.tool_name })}{' '}
            <span className="badge">{t(`conversation.toolStatus.${status.status}`)}</span>
          </h3>
          {action.action === 'plan_presentation' || action.action === 'sdd_plan_presentation' ? (
            <Markdown text={(action as { plan: string }).plan} />
          ) : (
            <code className="entry-subject">{actionSubject(action) || entry.content}</code>
          )}
          {action.action === 'todo_management' && (
            <ul className="plain-list">
              {(action as { todos: { content: string; status: string }[] }).todos.map((todo, i) => (
                <li key={i}>
                  <span className="badge">{todo.status}</span> {todo.content}
                </li>
              ))}
            </ul>
          )}
          {run?.output && <Output text={run.output} />}
          {run?.exitCode != null && run.exitCode !== 0 && (
            <p className="hint">{t('conversation.exitCode', { code: run.exitCode })}</p>
          )}
          {status.status === 'denied' && status.reason && (
            <p className="hint">{t('conversation.deniedBecause', { reason: status.reason })}</p>
          )}
          {status.status === 'pending_approval' && (
            <Approval tool={type.tool_name} onAnswer={(answer) => onAnswer(status.approval_id, answer)} />
          )}
        </article>
      );
    }
    default:
      return null;
  }
}

function Output({ text }: { text: string }) {
  const { t } = useTranslation();
  const lines = lineCount(text);
  if (lines <= foldedLines) return <pre className="entry-output">{text}</pre>;
  return (
    <details>
      <summary>{t('conversation.showOutput', { count: lines })}</summary>
      <pre className="entry-output">{text}</pre>
    </details>
  );
}

function Approval({ tool, onAnswer }: { tool: string; onAnswer: (answer: ApprovalAnswer) => void }) {
  const { t } = useTranslation();
  const [denying, setDenying] = useState(false);
  const [reason, setReason] = useState('');
  if (denying) {
    return (
      <form
        className="inline-form"
        onSubmit={(e) => {
          e.preventDefault();
          onAnswer(reason.trim() ? { status: 'denied', reason: reason.trim() } : { status: 'denied' });
        }}
      >
        <input
          aria-label={t('conversation.denyReason', { tool })}
          placeholder={t('conversation.denyReason', { tool })}
          value={reason}
          onChange={(e) => setReason(e.target.value)}
          autoFocus
        />
        <button type="submit" className="danger">
          {t('conversation.deny')}
        </button>
        <button type="button" onClick={() => setDenying(false)}>
          {t('task.cancel')}
        </button>
      </form>
    );
  }
  return (
    <div className="panel-actions" role="group" aria-label={t('conversation.approvalFor', { tool })}>
      <button type="button" onClick={() => onAnswer({ status: 'approved' })}>
        {t('conversation.approve')}
      </button>
      <button type="button" className="danger" onClick={() => setDenying(true)}>
        {t('conversation.denyWithReason')}
      </button>
    </div>
  );
}
