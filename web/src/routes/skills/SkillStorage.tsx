// The values a skill stored, by key: read, written and deleted.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { skillsApi } from '../../api/skills';
import { queryClient } from '../../api/queryClient';
import { errorText, notifyError } from '../../components/toast';

export function SkillStorage({ id }: { id: string }) {
  const { t } = useTranslation();
  const keys = useQuery({ queryKey: ['skill-storage', id], queryFn: () => skillsApi.storageKeys(id) });
  const refresh = () => void queryClient.invalidateQueries({ queryKey: ['skill-storage', id] });
  const [open, setOpen] = useState<{ key: string; value: string | null } | null>(null);
  const [key, setKey] = useState('');
  const [value, setValue] = useState('');
  const read = useMutation({ mutationFn: (k: string) => skillsApi.storageValue(id, k), onSuccess: (v, k) => setOpen({ key: k, value: v }) });
  const write = useMutation({
    mutationFn: () => skillsApi.setStorageValue(id, key.trim(), value),
    onSuccess: () => (setKey(''), setValue(''), refresh()),
  });
  const remove = useMutation({
    mutationFn: (k: string) => skillsApi.deleteStorageValue(id, k),
    onSuccess: () => (setOpen(null), refresh()),
    onError: notifyError,
  });
  return (
    <section className="ks-panel" aria-labelledby="storage-title">
      <h3 id="storage-title">{t('skills.storage')}</h3>
      {keys.data?.length === 0 && <p className="hint">{t('skills.noStorage')}</p>}
      <ul className="plain-list" aria-label={t('skills.storage')}>
        {keys.data?.map((k) => (
          <li key={k} className="ks-head">
            <code>{k}</code>
            <span className="ks-spacer" />
            <button type="button" onClick={() => read.mutate(k)}>
              {t('skills.show')}
            </button>
            <button type="button" className="danger" aria-label={t('skills.removeNamed', { name: k })} onClick={() => remove.mutate(k)}>
              {t('skills.remove')}
            </button>
          </li>
        ))}
      </ul>
      {open && (
        <pre className="ks-text" aria-label={t('skills.valueOf', { key: open.key })}>
          {open.value ?? t('skills.noValue')}
        </pre>
      )}
      <form
        className="form-row"
        aria-label={t('skills.setValue')}
        onSubmit={(e) => {
          e.preventDefault();
          if (key.trim()) write.mutate();
        }}
      >
        <label className="ks-field">
          {t('skills.key')}
          <input value={key} onChange={(e) => setKey(e.target.value)} />
        </label>
        <label className="ks-field">
          {t('skills.value')}
          <input value={value} onChange={(e) => setValue(e.target.value)} />
        </label>
        <button type="submit">{t('skills.store')}</button>
        {write.error && <p role="alert" className="form-error">{errorText(write.error)}</p>}
      </form>
    </section>
  );
}
