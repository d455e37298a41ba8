// One entry of the conversation, drawn by its type: messages and thinking as
// Markdown, a tool use by its action (the diff of an edit, a command's output
// and exit code, a tool's result, a plan, a to-do list), errors with the fix a
// missing set-up needs, and the approval a waiting tool use asks for.
import { useTranslation } from 'react-i18next';
import type { ActionType, ApprovalAnswer, FileChange, NormalizedEntry } from '../../api/conversation';
import { Markdown } from '../../components/Markdown';
import { Approval } from './Approval';
import { actionSubject, commandResult, diffLines, foldedLines, lineCount, resultText } from './entries';
import '../../components/diff.css';

export interface EntryActions {
  onAnswer: (approvalId: string, answer: ApprovalAnswer) => Promise<unknown>;
  // Null when the agent has no set-up the API can run: it is signed in through its own command line.
  onSetup: (() => void) | null;
  // Where an image a message names is served from.
  imageUrl: (src: string) => string;
}

export function EntryView({ entry, actions }: { entry: NormalizedEntry; actions: EntryActions }) {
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
          <Markdown text={entry.content} imageUrl={actions.imageUrl} />
        </article>
      );
    case 'user_feedback':
      return (
        <article className="entry entry-user_feedback">
          <h3 className="entry-who">{t('conversation.user_feedback', { tool: type.denied_tool })}</h3>
          <Markdown text={entry.content} />
        </article>
      );
    case 'error_message': {
      const setup = type.error_type.type === 'setup_required';
      return (
        <article className="entry entry-error" role="alert">
          <h3 className="entry-who">{setup ? t('conversation.setupRequired') : t('conversation.error')}</h3>
          <Markdown text={entry.content} />
          {setup &&
            (actions.onSetup ? (
              <button type="button" onClick={actions.onSetup}>
                {t('conversation.runSetup')}
              </button>
            ) : (
              <p className="hint">{t('conversation.signInYourself')}</p>
            ))}
        </article>
      );
    }
    case 'token_usage_info':
      return (
        <p className="entry hint">
          {t('conversation.tokens', { used: type.total_tokens, window: type.model_context_window })}
          {type.input_tokens != null && type.output_tokens != null &&
            ` ${t('conversation.tokensInOut', { input: type.input_tokens, output: type.output_tokens })}`}
        </p>
      );
    case 'tool_use':
      return <ToolUse entry={entry} type={type} actions={actions} />;
    default:
      return null;
  }
}

type ToolUseType = Extract<NormalizedEntry['entry_type'], { type: 'tool_use' }>;

function ToolUse({ entry, type, actions }: { entry: NormalizedEntry; type: ToolUseType; actions: EntryActions }) {
  const { t } = useTranslation();
  const action = type.action_type;
  const status = type.status;
  const plan = action.action === 'plan_presentation' || action.action === 'sdd_plan_presentation';
  return (
    <article className={`entry entry-tool tool-${status.status}`}>
      <h3 className="entry-who">
        {t(`conversation.action.${action.action}`, { defaultValue: type.tool_name })}{' '}
        <span className="badge">{t(`conversation.toolStatus.${status.status}`)}</span>
      </h3>
      {plan ? (
        <Markdown text={(action as { plan: string }).plan} />
      ) : (
        <code className="entry-subject">{actionSubject(action) || entry.content}</code>
      )}
      <ActionBody action={action} />
      {status.status === 'denied' && status.reason && (
        <p className="hint">{t('conversation.deniedBecause', { reason: status.reason })}</p>
      )}
      {status.status === 'pending_approval' && (
        <Approval
          tool={type.tool_name}
          plan={plan}
          onAnswer={(answer) => actions.onAnswer(status.approval_id, answer)}
        />
      )}
    </article>
  );
}

function ActionBody({ action }: { action: ActionType }) {
  const { t } = useTranslation();
  switch (action.action) {
    case 'command_run': {
      const run = commandResult(action)!;
      return (
        <>
          {run.output && <Output text={run.output} />}
          {run.exitCode != null && (
            <p className={run.exitCode === 0 ? 'hint' : 'hint exit-failed'}>
              {t('conversation.exitCode', { code: run.exitCode })}
            </p>
          )}
        </>
      );
    }
    case 'file_edit': {
      const changes = (action as { changes?: FileChange[] }).changes ?? [];
      return (
        <>
          {changes.map((c, i) => (
            <Change key={i} change={c} />
          ))}
        </>
      );
    }
    case 'tool':
    case 'task_create': {
      const a = action as { arguments?: unknown; subagent_type?: string | null; result?: Parameters<typeof resultText>[0] };
      const result = resultText(a.result);
      return (
        <>
          {a.subagent_type && <p className="hint">{t('conversation.subagent', { kind: a.subagent_type })}</p>}
          {a.arguments != null && <Output text={JSON.stringify(a.arguments, null, 2)} label="conversation.showArguments" />}
          {result && 'markdown' in result && <Markdown text={result.markdown} />}
          {result && 'json' in result && <Output text={result.json} />}
        </>
      );
    }
    case 'todo_management':
      return (
        <ul className="plain-list todo-list">
          {(action as { todos: { content: string; status: string }[] }).todos.map((todo, i) => (
            <li key={i} className={`todo-${todo.status}`}>
              <span className="badge">{todo.status}</span> <span>{todo.content}</span>
            </li>
          ))}
        </ul>
      );
    default:
      return null;
  }
}

function Change({ change }: { change: FileChange }) {
  const { t } = useTranslation();
  switch (change.action) {
    case 'edit': {
      const lines = diffLines(change.unified_diff);
      const body = (
        <pre className="entry-output diff" tabIndex={0} aria-label={t('conversation.diff')}>
          {lines.map((l, i) => (
            <span key={i} className={`diff-${l.kind}`}>
              {l.text}
              {'\n'}
            </span>
          ))}
        </pre>
      );
      if (lines.length <= foldedLines) return body;
      return (
        <details>
          <summary>{t('conversation.showDiff', { count: lines.length })}</summary>
          {body}
        </details>
      );
    }
    case 'write':
      return <Output text={change.content} label="conversation.showWritten" />;
    case 'delete':
      return <p className="hint">{t('conversation.fileDeleted')}</p>;
    case 'rename':
      return <p className="hint">{t('conversation.fileRenamed', { path: change.new_path })}</p>;
    default:
      return null;
  }
}

function Output({ text, label = 'conversation.showOutput' }: { text: string; label?: string }) {
  const { t } = useTranslation();
  const lines = lineCount(text);
  if (lines <= foldedLines) return <pre className="entry-output" tabIndex={0}>{text}</pre>;
  return (
    <details>
      <summary>{t(label, { count: lines })}</summary>
      <pre className="entry-output" tabIndex={0}>{text}</pre>
    </details>
  );
}
