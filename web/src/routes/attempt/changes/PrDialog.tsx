// Creating a pull request of a repository's attempt branch on its host
// (GitHub or Azure DevOps, told by the remote): title, description, the
// branch to merge into, draft, and whether the agent rewrites the text.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { changes, type RepoWithTargetBranch } from '../../../api/changes';
import { api } from '../../../api/endpoints';
import type { Task } from '../../../api/records';
import { Dialog } from '../../../components/Dialog';
import { actionErrorText, typedError } from './actionErrors';

// A refusal that the GitHub CLI set-up mends: the tool missing or signed out.
function githubCliMissing(error: unknown): boolean {
  const typed = typedError(error);
  return (typed?.type === 'cli_not_installed' || typed?.type === 'cli_not_logged_in') && typed.provider === 'git_hub';
}

export function PrDialog(props: {
  attemptId: string;
  repo: RepoWithTargetBranch;
  target: string;
  task: Task | undefined;
  onClose: () => void;
  onCreated: (url: string) => void;
}) {
  const { t } = useTranslation();
  const branches = useQuery({ queryKey: ['branches', props.repo.id], queryFn: () => api.repoBranches(props.repo.id) });
  const [title, setTitle] = useState(props.task?.title ?? '');
  const [body, setBody] = useState(props.task?.description ?? '');
  const [base, setBase] = useState(props.target);
  const [draft, setDraft] = useState(false);
  const [generate, setGenerate] = useState(false);
  const [touched, setTouched] = useState(false);
  const names = [...new Set([props.target, ...(branches.data ?? []).map((b) => b.name)])];
  const titleMissing = title.trim() === '';
  const ghSetup = useMutation({ mutationFn: () => changes.ghCliSetup(props.attemptId) });
  const create = useMutation({
    mutationFn: () =>
      changes.createPr(props.attemptId, {
        repo_id: props.repo.id,
        title: title.trim(),
        body: body.trim() ? body : null,
        target_branch: base,
        draft,
        auto_generate_description: generate,
      }),
    onSuccess: props.onCreated,
  });

  return (
    <Dialog title={t('changes.pr.title', { repo: props.repo.display_name })} onClose={props.onClose} wide>
      <form
        className="pr-form"
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          setTouched(true);
          if (!titleMissing) create.mutate();
        }}
      >
        <label htmlFor="pr-title">{t('changes.pr.titleLabel')}</label>
        <input
          id="pr-title"
          value={title}
          onChange={(e) => setTitle(e.target.value)}
          aria-invalid={touched && titleMissing}
          aria-describedby={touched && titleMissing ? 'pr-title-error' : undefined}
          required
        />
        {touched && titleMissing && (
          <p id="pr-title-error" className="field-error">
            {t('changes.pr.titleRequired')}
          </p>
        )}
        <label htmlFor="pr-body">{t('changes.pr.body')}</label>
        <textarea id="pr-body" rows={8} value={body} onChange={(e) => setBody(e.target.value)} />
        <label htmlFor="pr-base">{t('changes.pr.base')}</label>
        <select id="pr-base" value={base} onChange={(e) => setBase(e.target.value)}>
          {names.map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </select>
        <label>
          <input type="checkbox" checked={draft} onChange={(e) => setDraft(e.target.checked)} /> {t('changes.pr.draft')}
        </label>
        <label>
          <input type="checkbox" checked={generate} onChange={(e) => setGenerate(e.target.checked)} />{' '}
          {t('changes.pr.generate')}
        </label>
        {create.isError && <p role="alert">{actionErrorText(t, create.error)}</p>}
        {githubCliMissing(create.error) && (
          <p>
            <button type="button" disabled={ghSetup.isPending || ghSetup.isSuccess} onClick={() => ghSetup.mutate()}>
              {t('changes.pr.ghSetup')}
            </button>{' '}
            {ghSetup.isSuccess && <span role="status">{t('changes.pr.ghSetupStarted')}</span>}
            {ghSetup.isError && <span role="alert">{actionErrorText(t, ghSetup.error)}</span>}
          </p>
        )}
        <div className="dialog-actions">
          <button type="button" onClick={props.onClose}>
            {t('task.cancel')}
          </button>
          <button type="submit" className="primary" disabled={create.isPending}>
            {create.isPending ? t('changes.pr.creating') : t('changes.pr.submit')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
