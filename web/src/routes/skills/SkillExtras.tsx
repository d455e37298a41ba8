// What else a skill holds: a summary of its data, how its panel is
// personalized, and its source files.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { personalizationKeys, skillsApi, type Personalization } from '../../api/skills';
import { queryClient } from '../../api/queryClient';
import { ConfirmDialog } from '../../components/Dialog';
import { errorText, notify, notifyError } from '../../components/toast';

export function SkillDataLine({ id }: { id: string }) {
  const { t } = useTranslation();
  const summary = useQuery({ queryKey: ['skill-data', id], queryFn: () => skillsApi.dataSummary(id) });
  const s = summary.data;
  if (!s) return null;
  return (
    <p className="hint">
      {s.has_data
        ? t('skills.dataSummary', {
            keys: s.storage_key_count,
            database: s.has_database ? t('skills.withDatabase') : '',
            personalized: s.has_personalizations ? t('skills.personalized') : '',
          })
        : t('skills.noData')}
    </p>
  );
}

export function SkillPersonalization({ id }: { id: string }) {
  const { t } = useTranslation();
  const key = ['skill-personalization', id];
  const stored = useQuery({ queryKey: key, queryFn: () => skillsApi.personalization(id) });
  const [edits, setEdits] = useState<Personalization>({});
  const value = (k: (typeof personalizationKeys)[number]) => edits[k] ?? stored.data?.[k] ?? '';
  const refresh = () => {
    setEdits({});
    void queryClient.invalidateQueries({ queryKey: key });
    void queryClient.invalidateQueries({ queryKey: ['skill-data', id] });
  };
  const save = useMutation({
    mutationFn: () => skillsApi.savePersonalization(id, Object.fromEntries(personalizationKeys.map((k) => [k, value(k) || null]))),
    onSuccess: () => (notify(t('skills.saved')), refresh()),
  });
  const reset = useMutation({ mutationFn: () => skillsApi.deletePersonalization(id), onSuccess: refresh, onError: notifyError });
  return (
    <details className="ks-panel">
      <summary>{t('skills.personalization')}</summary>
      <form
        className="form"
        aria-label={t('skills.personalization')}
        onSubmit={(e) => {
          e.preventDefault();
          save.mutate();
        }}
      >
        {personalizationKeys.map((k) => (
          <label key={k}>
            {t(`skills.p_${k}`)}
            <textarea rows={2} spellCheck={false} value={value(k)} onChange={(e) => setEdits({ ...edits, [k]: e.target.value })} />
          </label>
        ))}
        {save.error && <p role="alert" className="form-error">{errorText(save.error)}</p>}
        <div className="form-row">
          <button type="submit">{t('skills.savePersonalization')}</button>
          {stored.data && (
            <button type="button" onClick={() => reset.mutate()}>
              {t('skills.resetPersonalization')}
            </button>
          )}
        </div>
      </form>
    </details>
  );
}

export function SkillSource({ id }: { id: string }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const files = useQuery({ queryKey: ['skill-files', id], queryFn: () => skillsApi.files(id), enabled: open });
  return (
    <details className="ks-panel" onToggle={(e) => setOpen((e.target as HTMLDetailsElement).open)}>
      <summary>{t('skills.source')}</summary>
      {files.error && <p role="alert" className="form-error">{errorText(files.error)}</p>}
      {files.data?.map((f) => (
        <details key={f.path}>
          <summary>
            <code>{f.path}</code>
          </summary>
          <pre className="ks-text">{f.content}</pre>
        </details>
      ))}
    </details>
  );
}

// Forgetting a skill's stored settings (its configuration row and what
// hangs on it: accounts, personalization).
export function ForgetSkillSettings({ id, name }: { id: string; name: string }) {
  const { t } = useTranslation();
  const [asking, setAsking] = useState(false);
  const forget = useMutation({
    mutationFn: () => skillsApi.deleteConfig(id),
    onSuccess: () => {
      setAsking(false);
      for (const k of ['skill-configs', 'skill-accounts', 'skill-personalization', 'skill-data', 'skill-plugins'])
        void queryClient.invalidateQueries({ queryKey: [k] });
    },
    onError: notifyError,
  });
  return (
    <div className="danger-zone">
      <button type="button" className="danger" onClick={() => setAsking(true)}>
        {t('skills.forgetSettings')}
      </button>
      {asking && (
        <ConfirmDialog
          title={t('skills.forgetSettings')}
          text={t('skills.forgetSettingsText', { name })}
          onConfirm={() => forget.mutate()}
          onClose={() => setAsking(false)}
        />
      )}
    </div>
  );
}
