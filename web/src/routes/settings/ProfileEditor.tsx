// An agent's variants in a structured editor: each setting by its type, new
// settings and new variants, all saved as the whole profiles document so the
// API's validation answers for it.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { queryClient } from '../../api/queryClient';
import { settingsApi } from '../../api/settings';
import { Loading } from '../../components/Loading';
import { errorText, notify } from '../../components/toast';
import {
  parseProfiles,
  settingsOf,
  valueOf,
  variantsOf,
  withSettings,
  withoutVariant,
  type AgentSettings,
  type ProfilesDoc,
} from './profiles';

export function useProfilesSave() {
  const { t } = useTranslation();
  return useMutation({
    mutationFn: (text: string) => settingsApi.saveProfiles(text),
    onSuccess: () => {
      notify(t('settings.agents.profilesSaved'));
      void queryClient.invalidateQueries({ queryKey: ['profiles'] });
      void queryClient.invalidateQueries({ queryKey: ['info'] });
    },
  });
}

export function ProfileEditor({ agent }: { agent: string }) {
  const { t } = useTranslation();
  const profiles = useQuery({ queryKey: ['profiles'], queryFn: settingsApi.profiles });
  const [draft, setDraft] = useState<ProfilesDoc | null>(null);
  const [picked, setPicked] = useState('DEFAULT');
  const [newVariant, setNewVariant] = useState('');
  const save = useProfilesSave();
  const id = useId();
  if (!profiles.data) return profiles.isError ? <p className="form-error">{errorText(profiles.error)}</p> : <Loading />;
  const doc = draft ?? parseProfiles(profiles.data.content);
  if (!doc) return <p className="form-error">{t('settings.agents.unreadable')}</p>;
  const variants = variantsOf(doc, agent);
  const variant = variants.includes(picked) ? picked : (variants[0] ?? 'DEFAULT');
  const settings = settingsOf(doc, agent, variant);
  const a = (key: string, values: Record<string, string> = {}) => t(`settings.agents.${key}`, values);

  const change = (next: AgentSettings) => setDraft(withSettings(doc, agent, variant, next));
  const addVariant = (e: React.FormEvent) => {
    e.preventDefault();
    const name = newVariant.trim().toUpperCase();
    if (!name || variants.includes(name)) return;
    setDraft(withSettings(doc, agent, name, { ...settingsOf(doc, agent, 'DEFAULT') }));
    setPicked(name);
    setNewVariant('');
  };

  return (
    <section className="settings-card" aria-label={a('variantsOf', { agent })}>
      <div className="field-inline">
        <label htmlFor={`${id}-variant`}>{a('variant')}</label>
        <select id={`${id}-variant`} value={variant} onChange={(e) => setPicked(e.target.value)}>
          {variants.map((v) => (
            <option key={v} value={v}>
              {v}
            </option>
          ))}
        </select>
        {variant !== 'DEFAULT' && (
          <button type="button" className="danger" onClick={() => setDraft(withoutVariant(doc, agent, variant))}>
            {a('deleteVariant', { variant })}
          </button>
        )}
      </div>
      <form className="inline-form" onSubmit={addVariant}>
        <label>
          {a('newVariant')}
          <input value={newVariant} onChange={(e) => setNewVariant(e.target.value)} />
        </label>
        <button type="submit">{a('addVariant')}</button>
      </form>
      <p className="hint">{a('newVariantHint')}</p>

      <SettingsFields key={`${agent}:${variant}`} settings={settings} onChange={change} />

      {save.error && (
        <p className="form-error" role="alert">
          {errorText(save.error)}
        </p>
      )}
      <div className="settings-actions">
        <button type="button" disabled={!draft} onClick={() => (setDraft(null), save.reset())}>
          {t('settings.discard')}
        </button>
        <button
          type="button"
          className="primary"
          disabled={!draft || save.isPending}
          onClick={() => save.mutate(JSON.stringify(doc, null, 2), { onSuccess: () => setDraft(null) })}
        >
          {a('saveVariants')}
        </button>
      </div>
    </section>
  );
}

// One input per setting by its JSON type; lists and objects as JSON text.
function SettingsFields({ settings, onChange }: { settings: AgentSettings; onChange: (s: AgentSettings) => void }) {
  const { t } = useTranslation();
  const [name, setName] = useState('');
  const [value, setValue] = useState('');
  const a = (key: string, values: Record<string, string> = {}) => t(`settings.agents.${key}`, values);
  const set = (key: string, v: unknown) => onChange({ ...settings, [key]: v });
  const remove = (key: string) => {
    const next = { ...settings };
    delete next[key];
    onChange(next);
  };
  return (
    <>
      <table className="settings-table">
        <caption className="visually-hidden">{a('settingsCaption')}</caption>
        <thead>
          <tr>
            <th scope="col">{a('settingName')}</th>
            <th scope="col">{a('settingValue')}</th>
            <th scope="col">
              <span className="visually-hidden">{a('settingActions')}</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {Object.entries(settings).map(([key, v]) => (
            <tr key={key}>
              <th scope="row">
                <code>{key}</code>
              </th>
              <td>
                <ValueInput name={key} value={v} onChange={(next) => set(key, next)} />
              </td>
              <td>
                <button type="button" className="icon" aria-label={a('removeSetting', { name: key })} onClick={() => remove(key)}>
                  ×
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {Object.keys(settings).length === 0 && <p className="hint">{a('noSettings')}</p>}
      <form
        className="inline-form"
        aria-label={a('addSetting')}
        onSubmit={(e) => {
          e.preventDefault();
          if (!name.trim()) return;
          set(name.trim(), valueOf(value));
          setName('');
          setValue('');
        }}
      >
        <label>
          {a('settingName')}
          <input value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <label>
          {a('settingValueJson')}
          <input value={value} onChange={(e) => setValue(e.target.value)} />
        </label>
        <button type="submit">{a('addSetting')}</button>
      </form>
    </>
  );
}

function ValueInput({ name, value, onChange }: { name: string; value: unknown; onChange: (v: unknown) => void }) {
  const { t } = useTranslation();
  const [text, setText] = useState(() => JSON.stringify(value, null, 1));
  const [bad, setBad] = useState(false);
  const label = t('settings.agents.valueOf', { name });
  if (typeof value === 'boolean')
    return <input type="checkbox" aria-label={label} checked={value} onChange={(e) => onChange(e.target.checked)} />;
  if (typeof value === 'string')
    return <input aria-label={label} value={value} onChange={(e) => onChange(e.target.value)} />;
  if (typeof value === 'number')
    return <input type="number" aria-label={label} value={value} onChange={(e) => onChange(Number(e.target.value))} />;
  return (
    <>
      <textarea
        aria-label={label}
        aria-invalid={bad || undefined}
        rows={Math.min(6, text.split('\n').length)}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          try {
            onChange(JSON.parse(e.target.value));
            setBad(false);
          } catch {
            setBad(true);
          }
        }}
      />
      {bad && <span className="form-error">{t('settings.agents.notJson')}</span>}
    </>
  );
}
