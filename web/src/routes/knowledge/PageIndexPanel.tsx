// A repository's PageIndex: built in the background, its progress read from
// the projects stream where the backend reports it, then searched.
import { useMutation } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { streams } from '../../api/endpoints';
import { knowledgeApi, type PageIndexProgress } from '../../api/knowledge';
import { useLive } from '../../api/useLive';
import { errorText } from '../../components/toast';

export function PageIndexPanel({ workspaceDir }: { workspaceDir: string }) {
  const { t } = useTranslation();
  const live = useLive<{ pageindex_progress?: PageIndexProgress }>(streams.projects());
  const progress = live.doc?.pageindex_progress;
  const [started, setStarted] = useState(false);
  const build = useMutation({ mutationFn: () => knowledgeApi.buildPageIndex(workspaceDir), onSuccess: () => (setPercent(null), setStarted(true)) });
  const [question, setQuestion] = useState('');
  const search = useMutation({ mutationFn: () => knowledgeApi.searchPageIndex(workspaceDir, question.trim()) });
  const building = progress?.status === 'building';
  // Status lines carry no percentage: the bar keeps the last one reported.
  const [percent, setPercent] = useState<number | null>(null);
  useEffect(() => {
    if (progress?.progress_pct != null) setPercent(progress.progress_pct);
  }, [progress?.progress_pct]);
  return (
    <section className="ks-panel" aria-labelledby="pageindex-title">
      <h3 id="pageindex-title">{t('knowledge.pageIndex')}</h3>
      <p className="hint">{t('knowledge.pageIndexHint')}</p>
      <div className="ks-toolbar">
        <button type="button" className="primary" onClick={() => build.mutate()} disabled={build.isPending || (started && building)}>
          {t('knowledge.buildIndex')}
        </button>
      </div>
      {build.error && <p role="alert" className="form-error">{errorText(build.error)}</p>}
      {started && progress && (
        <div role="status" aria-label={t('knowledge.buildProgress')} className="ks-subpanel">
          <p>
            {progress.status === 'completed'
              ? t('knowledge.buildDone')
              : progress.status === 'failed'
                ? t('knowledge.buildFailed')
                : t('knowledge.building')}{' '}
            <span className="hint">{progress.message}</span>
          </p>
          <progress max={100} value={percent ?? 0} aria-label={t('knowledge.buildPercent')} />
          {progress.error && <p className="form-error">{progress.error}</p>}
        </div>
      )}
      <form
        className="ks-toolbar"
        role="search"
        aria-label={t('knowledge.searchIndex')}
        onSubmit={(e) => {
          e.preventDefault();
          if (question.trim()) search.mutate();
        }}
      >
        <label className="ks-field">
          {t('knowledge.question')}
          <input type="search" value={question} onChange={(e) => setQuestion(e.target.value)} />
        </label>
        <button type="submit" disabled={search.isPending}>
          {t('knowledge.search')}
        </button>
      </form>
      {search.error && <p role="alert" className="form-error">{errorText(search.error)}</p>}
      {search.data && (
        <div className="ks-subpanel" aria-label={t('knowledge.indexResults')} role="region">
          {search.data.thinking && <p className="hint">{search.data.thinking}</p>}
          {search.data.results.every((r) => r.relevant_nodes.length === 0) && <p className="hint">{t('knowledge.noResults')}</p>}
          {search.data.results.map((r) => (
            <div key={r.module}>
              <h4>{r.module}</h4>
              <ul className="plain-list">
                {r.relevant_nodes.map((n) => (
                  <li key={n.node_id} className="ks-card">
                    <strong>{n.title}</strong>{' '}
                    {n.file_path && (
                      <span className="hint">
                        {n.file_path}:{n.start_line}–{n.end_line}
                      </span>
                    )}
                    {n.summary && <p className="ks-text">{n.summary}</p>}
                  </li>
                ))}
              </ul>
            </div>
          ))}
        </div>
      )}
    </section>
  );
}
