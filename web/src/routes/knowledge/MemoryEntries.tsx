// Memory entries: listed by category, found by their words, written,
// changed and deleted.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { knowledgeApi, type EntryForm, type MemoryEntry } from '../../api/knowledge';
import { queryClient } from '../../api/queryClient';
import { ConfirmDialog } from '../../components/Dialog';
import { Loading } from '../../components/Loading';
import { errorText, notify, notifyError } from '../../components/toast';

const categories = ['fact', 'preference', 'decision', 'pattern', 'research_plan', 'other'];

export function MemoryEntries({ projectId }: { projectId: string | undefined }) {
  const { t } = useTranslation();
  const scope = projectId ? 'project' : 'global';
  const [category, setCategory] = useState('');
  const [search, setSearch] = useState('');
  const [searched, setSearched] = useState('');
  const [editing, setEditing] = useState<MemoryEntry | null>(null);
  const [deleting, setDeleting] = useState<MemoryEntry | null>(null);
  const key = ['memory-entries', scope, projectId, category];
  const entries = useQuery({ queryKey: key, queryFn: () => knowledgeApi.entries(scope, projectId, category) });
  const hits = useQuery({
    queryKey: ['memory-search', scope, projectId, searched],
    queryFn: () => knowledgeApi.searchEntries(searched, scope, projectId),
    enabled: searched !== '',
  });
  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: ['memory-entries'] });
    void queryClient.invalidateQueries({ queryKey: ['memory-search'] });
    void queryClient.invalidateQueries({ queryKey: ['memory-mode'] });
  };
  const remove = useMutation({
    mutationFn: (id: string) => knowledgeApi.deleteEntry(id),
    onSuccess: () => {
      setDeleting(null);
      refresh();
    },
    onError: notifyError,
  });

  return (
    <section className="ks-panel" aria-labelledby="memory-entries-title">
      <h3 id="memory-entries-title">{t('knowledge.entries')}</h3>
      <form
        className="ks-toolbar"
        role="search"
        aria-label={t('knowledge.searchEntries')}
        onSubmit={(e) => {
          e.preventDefault();
          setSearched(search.trim());
        }}
      >
        <label className="ks-field">
          {t('knowledge.searchText')}
          <input type="search" value={search} onChange={(e) => setSearch(e.target.value)} />
        </label>
        <button type="submit">{t('knowledge.search')}</button>
        {searched && (
          <button type="button" onClick={() => (setSearch(''), setSearched(''))}>
            {t('knowledge.clearSearch')}
          </button>
        )}
      </form>
      {searched && (
        <div className="ks-subpanel">
          <h4>{t('knowledge.resultsFor', { query: searched })}</h4>
          {hits.isPending && <Loading />}
          {hits.error && <p role="alert" className="form-error">{errorText(hits.error)}</p>}
          {hits.data?.length === 0 && <p className="hint">{t('knowledge.noResults')}</p>}
          <ul className="plain-list" aria-label={t('knowledge.searchResults')}>
            {hits.data?.map((h) => (
              <li key={h.id} className="ks-card">
                <strong>{h.title || h.text.slice(0, 60)}</strong>{' '}
                <span className="badge">{h.source === 'vector' ? t('knowledge.byMeaning') : t('knowledge.byText')}</span>
                <p className="ks-text">{h.text}</p>
              </li>
            ))}
          </ul>
        </div>
      )}
      <div className="ks-toolbar">
        <label className="ks-field">
          {t('knowledge.category')}
          <select value={category} onChange={(e) => setCategory(e.target.value)}>
            <option value="">{t('knowledge.allCategories')}</option>
            {categories.map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </select>
        </label>
      </div>
      {entries.isPending && <Loading />}
      {entries.data?.length === 0 && <p className="hint">{t('knowledge.noEntries')}</p>}
      <ul className="plain-list" aria-label={t('knowledge.entries')}>
        {entries.data?.map((entry) => (
          <li key={entry.id} className="ks-card">
            <div className="ks-head">
              <strong>{entry.title || t('knowledge.untitled')}</strong>
              <span className="badge">{entry.category}</span>
              <span className="hint">{t('knowledge.importance', { value: entry.importance })}</span>
              <span className="ks-spacer" />
              <button type="button" onClick={() => setEditing(entry)} aria-label={t('knowledge.editEntry', { title: entry.title || entry.id })}>
                {t('knowledge.edit')}
              </button>
              <button type="button" className="danger" onClick={() => setDeleting(entry)} aria-label={t('knowledge.deleteEntry', { title: entry.title || entry.id })}>
                {t('knowledge.delete')}
              </button>
            </div>
            {editing?.id === entry.id ? (
              <EntryEditor
                initial={entry}
                onDone={() => {
                  setEditing(null);
                  refresh();
                }}
                onCancel={() => setEditing(null)}
                save={(form) => knowledgeApi.updateEntry(entry.id, form)}
              />
            ) : (
              <p className="ks-text">{entry.text}</p>
            )}
          </li>
        ))}
      </ul>
      <h4>{t('knowledge.newEntry')}</h4>
      <EntryEditor onDone={refresh} save={(form) => knowledgeApi.createEntry(form, scope, projectId)} />
      {deleting && (
        <ConfirmDialog
          title={t('knowledge.deleteTitle')}
          text={t('knowledge.deleteText', { title: deleting.title || deleting.text.slice(0, 40) })}
          onConfirm={() => remove.mutate(deleting.id)}
          onClose={() => setDeleting(null)}
        />
      )}
    </section>
  );
}

function EntryEditor(props: {
  initial?: MemoryEntry;
  save: (form: EntryForm) => Promise<unknown>;
  onDone: () => void;
  onCancel?: () => void;
}) {
  const { t } = useTranslation();
  const [title, setTitle] = useState(props.initial?.title ?? '');
  const [text, setText] = useState(props.initial?.text ?? '');
  const [category, setCategory] = useState(props.initial?.category ?? 'fact');
  const [importance, setImportance] = useState(String(props.initial?.importance ?? 0.7));
  const save = useMutation({
    mutationFn: () => props.save({ title: title.trim(), text, category, importance: Number(importance) }),
    onSuccess: () => {
      if (!props.initial) {
        setTitle('');
        setText('');
      }
      notify(t('knowledge.saved'));
      props.onDone();
    },
  });
  const label = props.initial ? t('knowledge.editForm') : t('knowledge.newEntry');
  return (
    <form
      className="form"
      aria-label={label}
      onSubmit={(e) => {
        e.preventDefault();
        if (text.trim()) save.mutate();
      }}
    >
      <div className="form-row">
        <label>
          {t('knowledge.title')}
          <input value={title} onChange={(e) => setTitle(e.target.value)} />
        </label>
        <label>
          {t('knowledge.category')}
          <select value={category} onChange={(e) => setCategory(e.target.value)}>
            {categories.map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('knowledge.importanceLabel')}
          <input type="number" min={0} max={1} step={0.1} value={importance} onChange={(e) => setImportance(e.target.value)} />
        </label>
      </div>
      <label>
        {t('knowledge.text')}
        <textarea rows={3} required value={text} onChange={(e) => setText(e.target.value)} />
      </label>
      {save.error && (
        <p className="form-error" role="alert">
          {errorText(save.error)}
        </p>
      )}
      <div className="form-row">
        <button type="submit" className="primary" disabled={save.isPending}>
          {props.initial ? t('knowledge.save') : t('knowledge.keep')}
        </button>
        {props.onCancel && (
          <button type="button" onClick={props.onCancel}>
            {t('knowledge.cancel')}
          </button>
        )}
      </div>
    </form>
  );
}
