// Renaming the attempt's branch, in every repository of the attempt at once.
import { useMutation } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { changes } from '../../../api/changes';
import { Dialog } from '../../../components/Dialog';
import { actionErrorText } from './actionErrors';

export function RenameBranchDialog(props: { attemptId: string; branch: string; onClose: () => void; onRenamed: () => void }) {
  const { t } = useTranslation();
  const [name, setName] = useState(props.branch);
  const rename = useMutation({ mutationFn: () => changes.renameBranch(props.attemptId, name), onSuccess: props.onRenamed });
  return (
    <Dialog title={t('changes.renameTitle')} onClose={props.onClose}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          rename.mutate();
        }}
      >
        <label htmlFor="branch-name">{t('changes.renameLabel')}</label>
        <input id="branch-name" value={name} onChange={(e) => setName(e.target.value)} />
        {rename.isError && <p role="alert">{actionErrorText(t, rename.error)}</p>}
        <div className="dialog-actions">
          <button type="button" onClick={props.onClose}>
            {t('task.cancel')}
          </button>
          <button type="submit" className="primary" disabled={rename.isPending}>
            {t('changes.renameSubmit')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
