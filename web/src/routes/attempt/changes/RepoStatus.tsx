// Where one repository of an attempt stands (ahead and behind its target,
// uncommitted files, an operation in progress and its conflicts) and the git
// actions on it: merge, rebase with its conflict flow, push, pull requests.
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { changes, type RepoBranchStatus, type RepoWithTargetBranch } from '../../../api/changes';
import type { Task } from '../../../api/records';
import { Dialog } from '../../../components/Dialog';
import { actionErrorText, typedError } from './actionErrors';
import { FromPrDialog } from './FromPrDialog';
import { PrDialog } from './PrDialog';
import { PullRequest } from './PullRequest';
import { RebaseDialog } from './RebaseDialog';
import { RenameBranchDialog } from './RenameBranchDialog';
import { TargetBranchDialog } from './TargetBranchDialog';

type Open = 'merge' | 'rebase' | 'pr' | 'force' | 'fromPr' | 'target' | 'rename' | null;

export function RepoStatus(props: {
  attemptId: string;
  branch: string;
  repo: RepoWithTargetBranch;
  status: RepoBranchStatus | undefined;
  task: Task | undefined;
  onOpen: (path: string) => void;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { attemptId, repo, status } = props;
  const [open, setOpen] = useState<Open>(null);
  const [failure, setFailure] = useState<unknown>(null);
  const [done, setDone] = useState<string | null>(null);
  const refresh = () => client.invalidateQueries({ queryKey: ['branch-status', attemptId] });
  const act = (run: () => Promise<unknown>, success: string) => ({
    mutationFn: run,
    onMutate: () => {
      setFailure(null);
      setDone(null);
    },
    onSuccess: () => setDone(success),
    onError: (e: unknown) => setFailure(e),
    onSettled: refresh,
  });
  const target = status?.target_branch_name ?? repo.target_branch;
  // A merge archives the attempt unless it is pinned.
  const merge = useMutation({
    ...act(() => changes.merge(attemptId, repo.id), t('changes.merged', { target })),
    onSettled: () => {
      void refresh();
      void client.invalidateQueries({ queryKey: ['attempts'] });
    },
  });
  const push = useMutation(act(() => changes.push(attemptId, repo.id, false), t('changes.pushed')));
  const forcePush = useMutation(act(() => changes.push(attemptId, repo.id, true), t('changes.pushed')));
  const abort = useMutation(act(() => changes.abortConflicts(attemptId, repo.id), t('changes.aborted')));
  const resume = useMutation(act(() => changes.continueRebase(attemptId, repo.id), t('changes.continued')));
  const busy = [merge, push, forcePush, abort, resume].some((m) => m.isPending);

  const conflicted = status?.conflicted_files ?? [];
  const inProgress = !!status && (status.is_rebase_in_progress || conflicted.length > 0);
  const op = status?.conflict_op ?? (status?.is_rebase_in_progress ? 'rebase' : null);
  const newest = status?.merges[0];
  const failedType = typedError(failure)?.type;

  return (
    <section className="repo-status" aria-labelledby={`repo-${repo.id}`}>
      <header className="repo-status-header">
        <h3 id={`repo-${repo.id}`}>{repo.display_name}</h3>
        <code>{props.branch}</code>
        <button type="button" className="link" disabled={inProgress} onClick={() => setOpen('rename')}>
          {t('changes.rename')}
        </button>
        <span aria-hidden="true">→</span>
        <code>{target}</code>
        <button type="button" className="link" disabled={inProgress} onClick={() => setOpen('target')}>
          {t('changes.changeTarget')}
        </button>
      </header>
      {status && (
        <ul className="branch-facts" aria-label={t('changes.status.of', { repo: repo.display_name })}>
          <li>{t('changes.status.ahead', { count: status.commits_ahead ?? 0 })}</li>
          <li className={status.commits_behind ? 'fact-warn' : undefined}>
            {t('changes.status.behind', { count: status.commits_behind ?? 0, target })}
          </li>
          {status.uncommitted_count != null && status.uncommitted_count > 0 && (
            <li>{t('changes.status.uncommitted', { count: status.uncommitted_count })}</li>
          )}
          {status.untracked_count != null && status.untracked_count > 0 && (
            <li>{t('changes.status.untracked', { count: status.untracked_count })}</li>
          )}
          {status.remote_commits_ahead != null && status.remote_commits_ahead > 0 && (
            <li>{t('changes.status.unpushed', { count: status.remote_commits_ahead })}</li>
          )}
          {status.remote_commits_behind != null && status.remote_commits_behind > 0 && (
            <li className="fact-warn">{t('changes.status.remoteAhead', { count: status.remote_commits_behind })}</li>
          )}
          {newest?.type === 'direct' && (
            <li>{t('changes.status.mergedAt', { target: newest.target_branch_name, commit: newest.merge_commit.slice(0, 7) })}</li>
          )}
        </ul>
      )}

      {inProgress && (
        <div className="conflicts" role="group" aria-label={t('changes.conflicts.title')}>
          <p>
            <strong>{op ? t(`changes.conflicts.op.${op}`) : t('changes.conflicts.title')}</strong>{' '}
            {conflicted.length > 0 ? t('changes.conflicts.files') : t('changes.conflicts.none')}
          </p>
          {conflicted.length > 0 && (
            <ul>
              {conflicted.map((file) => (
                <li key={file}>
                  <code>{file}</code>{' '}
                  <button type="button" onClick={() => props.onOpen(`${repo.name}/${file}`)}>
                    {t('changes.openInEditor')}
                  </button>
                </li>
              ))}
            </ul>
          )}
          <div className="actions">
            {status?.is_rebase_in_progress && (
              <button type="button" className="primary" disabled={busy} onClick={() => resume.mutate()}>
                {t('changes.conflicts.continue')}
              </button>
            )}
            <button type="button" className="danger" disabled={busy} onClick={() => abort.mutate()}>
              {t('changes.conflicts.abort', { op: op ? t(`changes.conflicts.opName.${op}`) : '' })}
            </button>
          </div>
        </div>
      )}

      <div className="actions" role="group" aria-label={t('changes.actionsOf', { repo: repo.display_name })}>
        <button type="button" disabled={busy || inProgress || !status} onClick={() => setOpen('merge')}>
          {t('changes.merge', { target })}
        </button>
        <button type="button" disabled={busy || inProgress} onClick={() => setOpen('rebase')}>
          {t('changes.rebase')}
        </button>
        <button type="button" disabled={busy || inProgress} onClick={() => push.mutate()}>
          {t('changes.push')}
        </button>
        {newest?.type !== 'pr' && (
          <button type="button" disabled={busy || inProgress} onClick={() => setOpen('pr')}>
            {t('changes.pr.create')}
          </button>
        )}
        <button type="button" onClick={() => setOpen('fromPr')}>
          {t('changes.fromPr.open')}
        </button>
      </div>
      <PullRequest attemptId={attemptId} repoId={repo.id} merge={newest?.type === 'pr' ? newest : undefined} onAttached={refresh} />

      {failure != null && (
        <div role="alert" className="action-error">
          <p>{actionErrorText(t, failure)}</p>
          {failedType === 'force_push_required' && (
            <button type="button" className="danger" onClick={() => setOpen('force')}>
              {t('changes.forcePush')}
            </button>
          )}
          {failedType === 'branches_diverged' && (
            <button type="button" onClick={() => setOpen('rebase')}>
              {t('changes.rebase')}
            </button>
          )}
        </div>
      )}
      {done && !busy && failure == null && <p role="status">{done}</p>}

      {open === 'merge' && (
        <Dialog title={t('changes.mergeTitle', { repo: repo.display_name, target })} onClose={() => setOpen(null)}>
          <p>{t('changes.mergeText', { branch: props.branch, target })}</p>
          <div className="dialog-actions">
            <button type="button" onClick={() => setOpen(null)}>
              {t('task.cancel')}
            </button>
            <button
              type="button"
              className="primary"
              onClick={() => {
                setOpen(null);
                merge.mutate();
              }}
            >
              {t('changes.mergeConfirm')}
            </button>
          </div>
        </Dialog>
      )}
      {open === 'force' && (
        <Dialog title={t('changes.forcePushTitle')} onClose={() => setOpen(null)}>
          <p>{t('changes.forcePushText', { branch: props.branch })}</p>
          <div className="dialog-actions">
            <button type="button" onClick={() => setOpen(null)}>
              {t('task.cancel')}
            </button>
            <button
              type="button"
              className="danger"
              onClick={() => {
                setOpen(null);
                forcePush.mutate();
              }}
            >
              {t('changes.forcePush')}
            </button>
          </div>
        </Dialog>
      )}
      {open === 'rebase' && (
        <RebaseDialog
          attemptId={attemptId}
          repo={repo}
          target={target}
          onClose={() => setOpen(null)}
          onDone={(e) => {
            setOpen(null);
            setDone(e ? null : t('changes.rebased', { target }));
            setFailure(e);
            refresh();
          }}
        />
      )}
      {open === 'target' && (
        <TargetBranchDialog
          attemptId={attemptId}
          repo={repo}
          target={target}
          onClose={() => setOpen(null)}
          onChanged={() => {
            setOpen(null);
            void client.invalidateQueries({ queryKey: ['attempt-repos', attemptId] });
            refresh();
          }}
        />
      )}
      {open === 'rename' && (
        <RenameBranchDialog
          attemptId={attemptId}
          branch={props.branch}
          onClose={() => setOpen(null)}
          onRenamed={() => {
            setOpen(null);
            void client.invalidateQueries({ queryKey: ['attempts'] });
            refresh();
          }}
        />
      )}
      {open === 'fromPr' && <FromPrDialog repo={repo} onClose={() => setOpen(null)} />}
      {open === 'pr' && (
        <PrDialog
          attemptId={attemptId}
          repo={repo}
          target={target}
          task={props.task}
          onClose={() => setOpen(null)}
          onCreated={(url) => {
            setOpen(null);
            setFailure(null);
            setDone(t('changes.pr.created', { url }));
            refresh();
          }}
        />
      )}
    </section>
  );
}
