// Rebasing a repository's attempt branch onto its target branch or onto
// another branch of the repository; conflicts are handed back to the caller.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { changes, type RepoWithTargetBranch } from '../../../api/changes';
import { api } from '../../../api/endpoints';
import { Dialog } from '../../../components/Dialog';
import { actionErrorText, typedError } from './actionErrors';

export function RebaseDialog(props: {
  attemptId: string;
  repo: RepoWithTargetBranch;
  target: string;
  onClose: () => void;
  onDone: (error: unknown) => void;
}) {
  const { t } = useTranslation();
  const branches = useQuery({ queryKey: ['branches', props.repo.id], queryFn: () => api.repoBranches(props.repo.id) });
  const [base, setBase] = useState(props.target);
  const [pending, setPending] = useState(false);
  const [refusal, setRefusal] = useState<unknown>(null);
  const names = [...new Set([props.target, ...(branches.data ?? []).map((b) => b.name)])];

  const submit = async () => {
    setPending(true);
    setRefusal(null);
    try {
      await changes.rebase(props.attemptId, props.repo.id, base === props.target ? null : base);
      props.onDone(null);
    } catch (e) {
      // Conflicts leave the rebase in progress: the status shows them with continue and abort.
      if (typedError(e)) props.onDone(e);
      else setRefusal(e);
    } finally {
      setPending(false);
    }
  };

  return (
    <Dialog title={t('changes.rebaseTitle', { repo: props.repo.display_name })} onClose={props.onClose}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <label htmlFor="rebase-base">{t('changes.rebaseOnto')}</label>
        <select id="rebase-base" value={base} onChange={(e) => setBase(e.target.value)}>
          {names.map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </select>
        {base !== props.target && <p className="hint">{t('changes.rebaseRetarget', { target: base })}</p>}
        {refusal != null && <p role="alert">{actionErrorText(t, refusal)}</p>}
        <div className="dialog-actions">
          <button type="button" onClick={props.onClose}>
            {t('task.cancel')}
          </button>
          <button type="submit" className="primary" disabled={pending}>
            {t('changes.rebase')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
