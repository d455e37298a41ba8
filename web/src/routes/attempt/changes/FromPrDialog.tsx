// A new attempt from one of the repository's open pull requests on GitHub:
// the pull request's branch checked out in a worktree of its own, under a
// new task, optionally after the set-up script.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { changes, type OpenPrInfo, type RepoWithTargetBranch } from '../../../api/changes';
import { Dialog } from '../../../components/Dialog';
import { actionErrorText } from './actionErrors';

export function FromPrDialog(props: { repo: RepoWithTargetBranch; onClose: () => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const prs = useQuery({ queryKey: ['open-prs', props.repo.id], queryFn: () => changes.openPrs(props.repo.id), retry: false });
  const [setup, setSetup] = useState(true);
  const start = useMutation({
    mutationFn: (pr: OpenPrInfo) =>
      changes.fromPr({
        repo_id: props.repo.id,
        pr_number: pr.number,
        pr_title: pr.title,
        pr_url: pr.url,
        head_branch: pr.head_branch,
        base_branch: pr.base_branch,
        run_setup: setup,
      }),
    onSuccess: ({ workspace, task }) => {
      props.onClose();
      navigate(`/projects/${task.project_id}/tasks/${task.id}/attempts/${workspace.id}`);
    },
  });

  return (
    <Dialog title={t('changes.fromPr.title', { repo: props.repo.display_name })} onClose={props.onClose} wide>
      {prs.isPending && <p className="hint">{t('app.loading')}</p>}
      {prs.isError && <p role="alert">{actionErrorText(t, prs.error)}</p>}
      {prs.data?.length === 0 && <p className="hint">{t('changes.fromPr.none')}</p>}
      {!!prs.data?.length && (
        <>
          <label>
            <input type="checkbox" checked={setup} onChange={(e) => setSetup(e.target.checked)} /> {t('changes.fromPr.setup')}
          </label>
          <ul className="open-prs">
            {prs.data.map((pr) => (
              <li key={pr.number}>
                <a href={pr.url} target="_blank" rel="noreferrer">
                  #{pr.number} {pr.title}
                </a>{' '}
                <code>{pr.head_branch}</code> → <code>{pr.base_branch}</code>{' '}
                <button type="button" disabled={start.isPending} onClick={() => start.mutate(pr)}>
                  {t('changes.fromPr.start', { number: pr.number })}
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
      {start.isError && <p role="alert">{actionErrorText(t, start.error)}</p>}
    </Dialog>
  );
}
