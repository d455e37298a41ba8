// Copies of the database: taken, listed, put back (which needs a restart,
// said before and after) and deleted.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { queryClient } from '../../api/queryClient';
import { settingsApi, type BackupInfo } from '../../api/settings';
import { ConfirmDialog, Dialog } from '../../components/Dialog';
import { errorText, notify, notifyError } from '../../components/toast';
import { formatBytes } from './format';
import { formatTime } from '../../components/time';

export function Backups() {
  const { t, i18n } = useTranslation();
  const id = useId();
  const list = useQuery({ queryKey: ['backups'], queryFn: settingsApi.backups });
  const [restoring, setRestoring] = useState<BackupInfo | null>(null);
  const [deleting, setDeleting] = useState<BackupInfo | null>(null);
  const [restored, setRestored] = useState<string | null>(null);
  const refresh = () => void queryClient.invalidateQueries({ queryKey: ['backups'] });
  const b = (k: string, values: Record<string, string> = {}) => t(`settings.backups.${k}`, values);
  const create = useMutation({
    mutationFn: settingsApi.createBackup,
    onSuccess: (made) => (notify(b('created', { name: made.filename })), refresh()),
    onError: notifyError,
  });
  const restore = useMutation({
    mutationFn: (name: string) => settingsApi.restoreBackup(name),
    onSuccess: (message) => (setRestoring(null), setRestored(message)),
    onError: notifyError,
  });
  const remove = useMutation({
    mutationFn: (name: string) => settingsApi.deleteBackup(name),
    onSuccess: () => (setDeleting(null), refresh()),
    onError: notifyError,
  });
  return (
    <section className="settings-card" aria-labelledby={id}>
      <h3 id={id}>{b('title')}</h3>
      <p className="hint">{b('hint')}</p>
      <button type="button" onClick={() => create.mutate()} disabled={create.isPending}>
        {b('create')}
      </button>
      {list.isError && <p className="form-error">{errorText(list.error)}</p>}
      {list.data?.length === 0 && <p className="hint">{b('none')}</p>}
      {!!list.data?.length && (
        <table className="settings-table">
          <caption className="visually-hidden">{b('title')}</caption>
          <thead>
            <tr>
              <th scope="col">{b('file')}</th>
              <th scope="col">{b('version')}</th>
              <th scope="col">{b('size')}</th>
              <th scope="col">{b('when')}</th>
              <th scope="col">
                <span className="visually-hidden">{b('actions')}</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {list.data.map((x) => (
              <tr key={x.filename}>
                <td>
                  <code>{x.filename}</code>
                </td>
                <td>{x.version}</td>
                <td>{formatBytes(x.size_bytes)}</td>
                <td>{formatTime(x.created_at_secs, i18n.language)}</td>
                <td className="field-inline">
                  <button type="button" onClick={() => setRestoring(x)}>
                    {b('restore')}
                  </button>
                  <button type="button" className="danger" onClick={() => setDeleting(x)}>
                    {b('delete')}
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {restoring && (
        <Dialog title={b('restoreTitle')} onClose={() => setRestoring(null)}>
          <p>{b('restoreText', { name: restoring.filename })}</p>
          <div className="dialog-actions">
            <button type="button" onClick={() => setRestoring(null)}>
              {t('task.cancel')}
            </button>
            <button
              type="button"
              className="danger"
              disabled={restore.isPending}
              onClick={() => restore.mutate(restoring.filename)}
            >
              {b('restoreConfirm')}
            </button>
          </div>
        </Dialog>
      )}
      {restored && (
        <p className="notice" role="status">
          {restored} {b('restartHint')}
        </p>
      )}
      {deleting && (
        <ConfirmDialog
          title={b('deleteTitle')}
          text={b('deleteText', { name: deleting.filename })}
          onConfirm={() => remove.mutate(deleting.filename)}
          onClose={() => setDeleting(null)}
        />
      )}
    </section>
  );
}
