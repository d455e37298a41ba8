// A skill's accounts. A token is typed in and stored; the screen only says
// whether one is stored and never reads it back.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { skillsApi } from '../../api/skills';
import { queryClient } from '../../api/queryClient';
import { errorText, notifyError } from '../../components/toast';

export function SkillAccounts({ id }: { id: string }) {
  const { t } = useTranslation();
  const accounts = useQuery({ queryKey: ['skill-accounts', id], queryFn: () => skillsApi.accounts(id) });
  const refresh = () => void queryClient.invalidateQueries({ queryKey: ['skill-accounts', id] });
  const [f, setF] = useState({ account_id: '', display_name: '', token: '' });
  const save = useMutation({
    mutationFn: () =>
      skillsApi.saveAccount(id, {
        account_id: f.account_id.trim(),
        display_name: f.display_name.trim() || f.account_id.trim(),
        ...(f.token ? { token: f.token } : {}),
      }),
    onSuccess: () => (setF({ account_id: '', display_name: '', token: '' }), refresh()),
  });
  const remove = useMutation({ mutationFn: (a: string) => skillsApi.deleteAccount(id, a), onSuccess: refresh, onError: notifyError });
  const makeDefault = useMutation({ mutationFn: (a: string) => skillsApi.setDefaultAccount(id, a), onSuccess: refresh, onError: notifyError });
  const forget = useMutation({
    mutationFn: (a: string) => skillsApi.saveAccount(id, { account_id: a, token: '' }),
    onSuccess: refresh,
    onError: notifyError,
  });
  return (
    <section className="ks-panel" aria-labelledby="accounts-title">
      <h3 id="accounts-title">{t('skills.accounts')}</h3>
      {accounts.data?.length === 0 && <p className="hint">{t('skills.noAccounts')}</p>}
      <ul className="plain-list" aria-label={t('skills.accounts')}>
        {accounts.data?.map((a) => (
          <li key={a.account_id} className="ks-head">
            <strong>{a.display_name || a.account_id}</strong>
            {a.is_default && <span className="badge">{t('skills.default')}</span>}
            <span>{a.has_token ? t('skills.tokenStored') : t('skills.noToken')}</span>
            <span className="ks-spacer" />
            {!a.is_default && (
              <button type="button" onClick={() => makeDefault.mutate(a.account_id)}>
                {t('skills.makeDefault')}
              </button>
            )}
            {a.has_token && (
              <button type="button" onClick={() => forget.mutate(a.account_id)}>
                {t('skills.forgetToken')}
              </button>
            )}
            <button type="button" className="danger" aria-label={t('skills.removeNamed', { name: a.display_name || a.account_id })} onClick={() => remove.mutate(a.account_id)}>
              {t('skills.remove')}
            </button>
          </li>
        ))}
      </ul>
      <form
        className="form-row"
        aria-label={t('skills.addAccount')}
        onSubmit={(e) => {
          e.preventDefault();
          if (f.account_id.trim()) save.mutate();
        }}
      >
        <label className="ks-field">
          {t('skills.accountId')}
          <input value={f.account_id} onChange={(e) => setF({ ...f, account_id: e.target.value })} />
        </label>
        <label className="ks-field">
          {t('skills.displayName')}
          <input value={f.display_name} onChange={(e) => setF({ ...f, display_name: e.target.value })} />
        </label>
        <label className="ks-field">
          {t('skills.token')}
          <input type="password" autoComplete="off" value={f.token} onChange={(e) => setF({ ...f, token: e.target.value })} />
        </label>
        <button type="submit">{t('skills.saveAccount')}</button>
        {save.error && <p role="alert" className="form-error">{errorText(save.error)}</p>}
      </form>
    </section>
  );
}
