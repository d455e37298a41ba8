// The models an agent offers: the built-in ones and those the user added,
// which can be removed again.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { queryClient } from '../../api/queryClient';
import { settingsApi } from '../../api/settings';
import { errorText } from '../../components/toast';

export function Models({ agent }: { agent: string }) {
  const { t } = useTranslation();
  const id = useId();
  const key = ['models', agent];
  const models = useQuery({ queryKey: key, queryFn: () => settingsApi.models(agent) });
  const [modelId, setModelId] = useState('');
  const [label, setLabel] = useState('');
  const refresh = () => void queryClient.invalidateQueries({ queryKey: key });
  const add = useMutation({
    mutationFn: () => settingsApi.addModel(agent, modelId.trim(), label.trim() || modelId.trim()),
    onSuccess: () => {
      setModelId('');
      setLabel('');
      refresh();
    },
  });
  const remove = useMutation({ mutationFn: (m: string) => settingsApi.deleteModel(agent, m), onSuccess: refresh });
  const failure = add.error ?? remove.error;
  const m = (k: string, values: Record<string, string> = {}) => t(`settings.models.${k}`, values);
  return (
    <section className="settings-card" aria-labelledby={`${id}-h`}>
      <h3 id={`${id}-h`}>{m('title', { agent })}</h3>
      <ul className="plain-list">
        {models.data?.map((model) => (
          <li key={model.model_id} className="field-inline">
            <span>
              {model.display_name} <code>{model.model_id}</code>
            </span>
            {model.is_default && <span className="badge">{m('default')}</span>}
            {model.is_builtin ? (
              <span className="badge">{m('builtIn')}</span>
            ) : (
              <button
                type="button"
                className="icon"
                aria-label={m('remove', { name: model.display_name })}
                onClick={() => remove.mutate(model.model_id)}
              >
                ×
              </button>
            )}
          </li>
        ))}
      </ul>
      {models.data?.length === 0 && <p className="hint">{m('none')}</p>}
      <form
        className="inline-form"
        aria-label={m('add')}
        onSubmit={(e) => {
          e.preventDefault();
          if (modelId.trim()) add.mutate();
        }}
      >
        <label>
          {m('id')}
          <input value={modelId} onChange={(e) => setModelId(e.target.value)} />
        </label>
        <label>
          {m('label')}
          <input value={label} onChange={(e) => setLabel(e.target.value)} />
        </label>
        <button type="submit" disabled={add.isPending}>
          {m('add')}
        </button>
      </form>
      {failure && (
        <p className="form-error" role="alert">
          {errorText(failure)}
        </p>
      )}
    </section>
  );
}
