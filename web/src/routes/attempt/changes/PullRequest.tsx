// The pull request of a repository's attempt branch: its number, state and
// comments once one is recorded, or the way to attach one that already
// exists on the host.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { changes, type Merge } from '../../../api/changes';
import { Markdown } from '../../../components/Markdown';
import { actionErrorText } from './actionErrors';
import { formatTime } from '../../../components/time';

type PrMerge = Extract<Merge, { type: 'pr' }>;

function Comments({ attemptId, repoId }: { attemptId: string; repoId: string }) {
  const { t, i18n } = useTranslation();
  const comments = useQuery({
    queryKey: ['pr-comments', attemptId, repoId],
    queryFn: () => changes.prComments(attemptId, repoId),
    retry: false,
  });
  if (comments.isPending) return <p className="hint">{t('app.loading')}</p>;
  if (comments.isError) return <p role="alert">{actionErrorText(t, comments.error)}</p>;
  if (comments.data.comments.length === 0) return <p className="hint">{t('changes.pr.noComments')}</p>;
  return (
    <ol className="pr-comments">
      {comments.data.comments.map((c) => (
        <li key={`${c.comment_type}:${c.id}`}>
          <p className="entry-who">
            <strong>{c.author}</strong>
            <time dateTime={c.created_at}>{formatTime(c.created_at, i18n.language)}</time>
            {c.path && <code>{c.line ? `${c.path}:${c.line}` : c.path}</code>}
          </p>
          <Markdown text={c.body} />
        </li>
      ))}
    </ol>
  );
}

export function PullRequest(props: { attemptId: string; repoId: string; merge: PrMerge | undefined; onAttached: () => void }) {
  const { t } = useTranslation();
  const [showComments, setShowComments] = useState(false);
  const attach = useMutation({
    mutationFn: () => changes.attachPr(props.attemptId, props.repoId),
    onSuccess: (r) => r.pr_attached && props.onAttached(),
  });
  const pr = props.merge?.pr_info;
  if (!pr) {
    return (
      <div className="pull-request">
        <button type="button" disabled={attach.isPending} onClick={() => attach.mutate()}>
          {t('changes.pr.attach')}
        </button>
        {attach.data && !attach.data.pr_attached && <p role="status">{t('changes.pr.noneFound')}</p>}
        {attach.isError && <p role="alert">{actionErrorText(t, attach.error)}</p>}
      </div>
    );
  }
  return (
    <div className="pull-request">
      <p>
        <a href={pr.url} target="_blank" rel="noreferrer">
          {t('changes.pr.number', { number: pr.number })}
        </a>{' '}
        <span className={`badge pr-${pr.status}`}>{t(`changes.pr.status.${pr.status}`)}</span>{' '}
        <button type="button" aria-expanded={showComments} onClick={() => setShowComments((s) => !s)}>
          {t('changes.pr.comments')}
        </button>
      </p>
      {showComments && <Comments attemptId={props.attemptId} repoId={props.repoId} />}
    </div>
  );
}
