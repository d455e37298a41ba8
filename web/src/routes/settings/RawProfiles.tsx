// The whole profiles document as text, saved as it is: the API's reader
// says what is wrong with it.
import { useQuery } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { settingsApi } from '../../api/settings';
import { Loading } from '../../components/Loading';
import { errorText } from '../../components/toast';
import { useProfilesSave } from './ProfileEditor';

export function RawProfiles() {
  const { t } = useTranslation();
  const id = useId();
  const profiles = useQuery({ queryKey: ['profiles'], queryFn: settingsApi.profiles });
  const [text, setText] = useState<string | null>(null);
  const save = useProfilesSave();
  if (!profiles.data) return profiles.isError ? <p className="form-error">{errorText(profiles.error)}</p> : <Loading />;
  const shown = text ?? profiles.data.content;
  return (
    <section className="settings-card" aria-labelledby={`${id}-h`}>
      <h3 id={`${id}-h`}>{t('settings.agents.raw')}</h3>
      <p className="hint">{t('settings.agents.rawHint', { path: profiles.data.path })}</p>
      <label htmlFor={id} className="visually-hidden">
        {t('settings.agents.raw')}
      </label>
      <textarea
        id={id}
        className="code-editor"
        spellCheck={false}
        rows={18}
        value={shown}
        onChange={(e) => setText(e.target.value)}
      />
      {save.error && (
        <p className="form-error" role="alert">
          {errorText(save.error)}
        </p>
      )}
      <div className="settings-actions">
        <button type="button" disabled={text === null} onClick={() => (setText(null), save.reset())}>
          {t('settings.discard')}
        </button>
        <button
          type="button"
          className="primary"
          disabled={text === null || save.isPending}
          onClick={() => save.mutate(shown, { onSuccess: () => setText(null) })}
        >
          {t('settings.agents.saveRaw')}
        </button>
      </div>
    </section>
  );
}
