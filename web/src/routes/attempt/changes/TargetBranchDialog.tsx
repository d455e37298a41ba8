// Pointing a repository of the attempt at another target branch, without
// rebasing: the branch status then counts against the new one.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { changes, type RepoWithTargetBranch } from '../../../api/changes';
import { api } from '../../../api/endpoints';
import { Dialog } from '../../../components/Dialog';
import { actionErrorText } from './actionErrors';

export function TargetBranchDialog(props: {
  attemptId: string;
  repo: RepoWithTargetBranch;
  target: string;
  onClose: () => void;
  onChanged: () => void;
}) {
  const { t } = useTranslation();
  const branches = useQuery({ queryKey: ['branches', props.repo.id], queryFn: () => api.repoBranches(props.repo.id) });
  const [branch, setBranch] = useState(props.target);
  const names = [...new Set([props.target, ...(branches.data ?? []).map((b) => b.name)])];
  const change = useMutation({
    mutationFn: () => changes.changeTarget(props.attemptId, props.repo.id, branch),
    onSuccess: props.onChanged,
  });
  return (
    <Dialog title={t('changes.targetTitle', { repo: props.repo.display_name })} onClose={props.onClose}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          change.mutate();
        }}
      >
        <label htmlFor="target-branch">{t('changes.targetBranch')}</label>
        <select id="target-branch" value={branch} onChange={(e) => setBranch(e.target.value)}>
          {names.map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </select>
        <p className="hint">{t('changes.targetHint')}</p>
        {change.isError && <p role="alert">{actionErrorText(t, change.error)}</p>}
        <div className="dialog-actions">
          <button type="button" onClick={props.onClose}>
            {t('task.cancel')}
          </button>
          <button type="submit" className="primary" disabled={change.isPending || branch === props.target}>
            {t('changes.targetSubmit')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
