// What an assistant remembers: searched, added, edited and forgotten.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { assistantApi, type Memory, type MemoryType } from '../../api/assistant';
import { queryClient } from '../../api/queryClient';
import { errorText, notifyError } from '../../components/toast';

const types: MemoryType[] = ['W', 'B', 'O', 'S'];

function MemoryRow({ memory, onChanged }: { memory: Memory; onChanged: () => void }) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState(false);
  const [value, setValue] = useState(memory.value);
  const save = useMutation({
    mutationFn: () => assistantApi.updateMemory(memory.assistant_id, memory.id, { value }),
    onSuccess: () => {
      setEditing(false);
      onChanged();
    },
    onError: notifyError,
  });
  const remove = useMutation({
    mutationFn: () => assistantApi.removeMemory(memory.assistant_id, memory.id),
    onSuccess: onChanged,
    onError: notifyError,
  });
  return (
    <tr>
      <td>{t(`assistant.memories.type_${memory.memory_type}`, { defaultValue: memory.memory_type })}</td>
      <td>
        <code>{memory.key}</code>
      </td>
      <td>
        {editing ? (
          <form
            className="inline-form"
            onSubmit={(e) => {
              e.preventDefault();
              save.mutate();
            }}
          >
            <label className="visually-hidden" htmlFor={`memory-${memory.id}`}>
              {t('assistant.memories.edit', { key: memory.key })}
            </label>
            <textarea id={`memory-${memory.id}`} rows={2} value={value} onChange={(e) => setValue(e.target.value)} />
            <button type="submit">{t('assistant.memories.save')}</button>
          </form>
        ) : (
          memory.value
        )}
      </td>
      <td>{memory.confidence.toFixed(2)}</td>
      <td className="row-actions">
        {!editing && (
          <button type="button" className="icon" aria-label={t('assistant.memories.edit', { key: memory.key })} onClick={() => setEditing(true)}>
            ✎
          </button>
        )}
        <button type="button" className="icon" aria-label={t('assistant.memories.delete', { key: memory.key })} onClick={() => remove.mutate()}>
          ×
        </button>
      </td>
    </tr>
  );
}

export function AssistantMemories({ assistantId }: { assistantId: string }) {
  const { t } = useTranslation();
  const [search, setSearch] = useState('');
  const q = search.trim() || undefined;
  const memories = useQuery({ queryKey: ['assistant-memories', assistantId, q], queryFn: () => assistantApi.memories(assistantId, q) });
  const [type, setType] = useState<MemoryType>('W');
  const [key, setKey] = useState('');
  const [value, setValue] = useState('');
  const refresh = () => void queryClient.invalidateQueries({ queryKey: ['assistant-memories', assistantId] });
  const create = useMutation({
    mutationFn: () => assistantApi.createMemory(assistantId, { memory_type: type, key: key.trim(), value, source: 'user' }),
    onSuccess: () => {
      setKey('');
      setValue('');
      refresh();
    },
  });

  return (
    <section aria-labelledby="memories-title">
      <h2 id="memories-title">{t('assistant.memories.title')}</h2>
      <label className="inline-label">
        {t('assistant.memories.search')}
        <input type="search" value={search} onChange={(e) => setSearch(e.target.value)} />
      </label>
      {memories.data?.length === 0 && <p className="hint">{t('assistant.memories.empty')}</p>}
      {!!memories.data?.length && (
        <table className="table">
          <thead>
            <tr>
              <th scope="col">{t('assistant.memories.type')}</th>
              <th scope="col">{t('assistant.memories.key')}</th>
              <th scope="col">{t('assistant.memories.value')}</th>
              <th scope="col">{t('assistant.memories.confidence')}</th>
              <th scope="col">
                <span className="visually-hidden">{t('assistant.memories.actions')}</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {memories.data.map((m) => (
              <MemoryRow key={`${m.id}:${m.updated_at}`} memory={m} onChanged={refresh} />
            ))}
          </tbody>
        </table>
      )}
      <form
        className="inline-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (key.trim()) create.mutate();
        }}
      >
        <label>
          {t('assistant.memories.type')}
          <select value={type} onChange={(e) => setType(e.target.value as MemoryType)}>
            {types.map((ty) => (
              <option key={ty} value={ty}>
                {t(`assistant.memories.type_${ty}`)}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('assistant.memories.key')}
          <input value={key} onChange={(e) => setKey(e.target.value)} />
        </label>
        <label className="grow">
          {t('assistant.memories.value')}
          <input value={value} onChange={(e) => setValue(e.target.value)} />
        </label>
        <button type="submit" disabled={!key.trim() || create.isPending}>
          {t('assistant.memories.add')}
        </button>
        {create.error && (
          <p className="form-error" role="alert">
            {errorText(create.error)}
          </p>
        )}
      </form>
    </section>
  );
}
