// The files a full scan put into memory, found by their words, and
// forgetting everything memory holds.
import { useMutation } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { knowledgeApi } from '../../api/knowledge';
import { queryClient } from '../../api/queryClient';
import { ConfirmDialog } from '../../components/Dialog';
import { errorText, notify, notifyError } from '../../components/toast';

export function ScannedSearch() {
  const { t } = useTranslation();
  const [text, setText] = useState('');
  const [clearing, setClearing] = useState(false);
  const search = useMutation({ mutationFn: () => knowledgeApi.searchChunks(text.trim()) });
  const clear = useMutation({
    mutationFn: knowledgeApi.clearMemory,
    onSuccess: (r) => {
      setClearing(false);
      search.reset();
      void queryClient.invalidateQueries({ queryKey: ['memory-mode'] });
      notify(t('knowledge.cleared', { entries: r.entries_deleted, chunks: r.chunks_deleted, files: r.files_deleted }));
      void queryClient.invalidateQueries({ queryKey: ['memory-entries'] });
    },
    onError: notifyError,
  });
  return (
    <section className="ks-panel" aria-labelledby="scanned-title">
      <h3 id="scanned-title">{t('knowledge.scanned')}</h3>
      <form
        className="ks-toolbar"
        role="search"
        aria-label={t('knowledge.searchScanned')}
        onSubmit={(e) => {
          e.preventDefault();
          if (text.trim()) search.mutate();
        }}
      >
        <label className="ks-field">
          {t('knowledge.searchText')}
          <input type="search" value={text} onChange={(e) => setText(e.target.value)} />
        </label>
        <button type="submit">{t('knowledge.search')}</button>
      </form>
      {search.error && <p role="alert" className="form-error">{errorText(search.error)}</p>}
      {search.data?.length === 0 && <p className="hint">{t('knowledge.noResults')}</p>}
      <ul className="plain-list" aria-label={t('knowledge.scannedResults')}>
        {search.data?.map((c) => (
          <li key={c.id} className="ks-card">
            <strong>
              {c.path}:{c.start_line}–{c.end_line}
            </strong>
            {c.summary && <p className="hint">{c.summary}</p>}
            <pre className="ks-text">{c.text}</pre>
          </li>
        ))}
      </ul>
      <div className="danger-zone">
        <button type="button" className="danger" onClick={() => setClearing(true)}>
          {t('knowledge.clearAll')}
        </button>
      </div>
      {clearing && (
        <ConfirmDialog title={t('knowledge.clearAll')} text={t('knowledge.clearAllText')} onConfirm={() => clear.mutate()} onClose={() => setClearing(false)} />
      )}
    </section>
  );
}
