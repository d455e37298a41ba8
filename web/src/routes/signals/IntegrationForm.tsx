// A Yunxiao DevOps integration's settings. The access token is entered and
// stored; it is never sent back, so the field stays empty when editing.
import { useMutation } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { signalsApi, type CollabConfig } from '../../api/signals';
import { ConfirmDialog } from '../../components/Dialog';
import { errorText, notify, notifyError } from '../../components/toast';

export function IntegrationForm(props: { projectId: string | null; config?: CollabConfig; onDone: () => void }) {
  const { t } = useTranslation();
  const c = props.projectId === null || props.config?.project_id === props.projectId ? props.config : undefined;
  const [org, setOrg] = useState(c?.organization_id ?? '');
  const [space, setSpace] = useState(c?.space_id ?? '');
  const [token, setToken] = useState('');
  const [target, setTarget] = useState(c?.target_status ?? 'AI编码');
  const [interval, setIntervalSecs] = useState(String(c?.scan_interval_secs ?? 300));
  const [writeback, setWriteback] = useState(c?.writeback_enabled ?? true);
  const [deleting, setDeleting] = useState(false);
  const save = useMutation({
    mutationFn: () => {
      const form = {
        organization_id: org.trim(),
        space_id: space.trim(),
        target_status: target.trim(),
        scan_interval_secs: Number(interval) || 300,
        writeback_enabled: writeback,
      };
      if (c) return signalsApi.updateCollabConfig(c.id, token ? { ...form, access_token: token } : form);
      return signalsApi.createCollabConfig(props.projectId, { ...form, access_token: token });
    },
    onSuccess: () => (setToken(''), notify(t('signals.saved')), props.onDone()),
  });
  const remove = useMutation({
    mutationFn: () => signalsApi.deleteCollabConfig(c!.id),
    onSuccess: () => (setDeleting(false), props.onDone()),
    onError: notifyError,
  });
  return (
    <form
      className="form"
      aria-label={t('signals.integration')}
      onSubmit={(e) => {
        e.preventDefault();
        save.mutate();
      }}
    >
      <div className="form-row">
        <label>
          {t('signals.organization')}
          <input required value={org} onChange={(e) => setOrg(e.target.value)} />
        </label>
        <label>
          {t('signals.space')}
          <input required value={space} onChange={(e) => setSpace(e.target.value)} />
        </label>
        <label>
          {c ? t('signals.newToken') : t('signals.token')}
          <input type="password" autoComplete="off" required={!c} value={token} onChange={(e) => setToken(e.target.value)} />
        </label>
      </div>
      <div className="form-row">
        <label>
          {t('signals.targetStatus')}
          <input value={target} onChange={(e) => setTarget(e.target.value)} />
        </label>
        <label>
          {t('signals.interval')}
          <input type="number" min={30} value={interval} onChange={(e) => setIntervalSecs(e.target.value)} />
        </label>
        <label className="ks-check">
          <input type="checkbox" checked={writeback} onChange={(e) => setWriteback(e.target.checked)} />
          {t('signals.writebackEnabled')}
        </label>
      </div>
      {save.error && <p role="alert" className="form-error">{errorText(save.error)}</p>}
      <div className="form-row">
        <button type="submit" className="primary" disabled={save.isPending}>
          {c ? t('signals.save') : t('signals.connect')}
        </button>
        {c && (
          <button type="button" className="danger" onClick={() => setDeleting(true)}>
            {t('signals.disconnect')}
          </button>
        )}
      </div>
      {deleting && (
        <ConfirmDialog title={t('signals.disconnect')} text={t('signals.disconnectText')} onConfirm={() => remove.mutate()} onClose={() => setDeleting(false)} />
      )}
    </form>
  );
}
