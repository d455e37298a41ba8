// Provider skills (speech, images, embeddings…): which capability each
// serves and whether a key is stored. A key is entered, never shown back.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { skillsApi } from '../../api/skills';
import { queryClient } from '../../api/queryClient';
import { errorText, notify, notifyError } from '../../components/toast';

export function Providers() {
  const { t } = useTranslation();
  const providers = useQuery({ queryKey: ['skill-providers'], queryFn: skillsApi.providers });
  const caps = useQuery({ queryKey: ['skill-capabilities'], queryFn: skillsApi.capabilities });
  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: ['skill-providers'] });
    void queryClient.invalidateQueries({ queryKey: ['skill-capabilities'] });
  };
  const [form, setForm] = useState({ provider_id: '', display_name: '', capability: '', api_key: '' });
  const save = useMutation({
    mutationFn: () =>
      skillsApi.saveProvider({
        provider_id: form.provider_id.trim(),
        display_name: form.display_name.trim() || form.provider_id.trim(),
        capability: form.capability.trim(),
        ...(form.api_key ? { api_key: form.api_key } : {}),
        enabled: true,
      }),
    onSuccess: () => (setForm({ provider_id: '', display_name: '', capability: '', api_key: '' }), refresh(), notify(t('skills.saved'))),
  });
  const remove = useMutation({ mutationFn: skillsApi.deleteProvider, onSuccess: refresh, onError: notifyError });
  const forget = useMutation({
    mutationFn: (p: { provider_id: string; display_name: string; capability: string }) => skillsApi.saveProvider({ ...p, api_key: '' }),
    onSuccess: refresh,
    onError: notifyError,
  });
  return (
    <section className="ks-panel" aria-labelledby="providers-title">
      <h3 id="providers-title">{t('skills.providers')}</h3>
      {caps.data && (
        <p className="hint">
          {Object.entries(caps.data)
            .map(([name, c]) => `${name}: ${c.available ? c.provider : t('skills.unavailable')}`)
            .join(' · ')}
        </p>
      )}
      <ul className="plain-list" aria-label={t('skills.providers')}>
        {providers.data?.map((p) => (
          <li key={p.provider_id} className="ks-head">
            <strong>{p.display_name}</strong> <span className="badge">{p.capability}</span>
            <span>{p.has_api_key ? t('skills.keyStored') : t('skills.noKey')}</span>
            <span className="ks-spacer" />
            {p.has_api_key && (
              <button type="button" onClick={() => forget.mutate(p)}>
                {t('skills.forgetKey')}
              </button>
            )}
            <button type="button" className="danger" aria-label={t('skills.removeNamed', { name: p.display_name })} onClick={() => remove.mutate(p.provider_id)}>
              {t('skills.remove')}
            </button>
          </li>
        ))}
      </ul>
      <form
        className="form-row"
        aria-label={t('skills.addProvider')}
        onSubmit={(e) => {
          e.preventDefault();
          if (form.provider_id.trim() && form.capability.trim()) save.mutate();
        }}
      >
        <label className="ks-field">
          {t('skills.providerId')}
          <input value={form.provider_id} onChange={(e) => setForm({ ...form, provider_id: e.target.value })} />
        </label>
        <label className="ks-field">
          {t('skills.displayName')}
          <input value={form.display_name} onChange={(e) => setForm({ ...form, display_name: e.target.value })} />
        </label>
        <label className="ks-field">
          {t('skills.capability')}
          <input value={form.capability} onChange={(e) => setForm({ ...form, capability: e.target.value })} />
        </label>
        <label className="ks-field">
          {t('skills.apiKey')}
          <input type="password" autoComplete="off" value={form.api_key} onChange={(e) => setForm({ ...form, api_key: e.target.value })} />
        </label>
        <button type="submit">{t('skills.saveProvider')}</button>
        {save.error && <p role="alert" className="form-error">{errorText(save.error)}</p>}
      </form>
    </section>
  );
}
