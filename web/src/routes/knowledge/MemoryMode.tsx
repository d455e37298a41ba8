// The memory mode (files, or vectors through an embedding provider), how
// ready each kind of search is, and the switch between them.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { knowledgeApi, type ReadinessReply } from '../../api/knowledge';
import { queryClient } from '../../api/queryClient';
import { errorText, notify } from '../../components/toast';

export function MemoryMode() {
  const { t } = useTranslation();
  const status = useQuery({ queryKey: ['memory-mode'], queryFn: knowledgeApi.memoryMode });
  const [provider, setProvider] = useState<string | null>(null);
  const [readiness, setReadiness] = useState<ReadinessReply | null>(null);
  const providerId = provider ?? status.data?.selected_provider_id ?? '';
  const check = useMutation({ mutationFn: () => knowledgeApi.checkReadiness(providerId.trim()), onSuccess: setReadiness });
  const switchMode = useMutation({
    mutationFn: (mode: 'file' | 'vector') => knowledgeApi.setMemoryMode(mode, mode === 'vector' ? providerId.trim() : undefined),
    onSuccess: (next) => {
      queryClient.setQueryData(['memory-mode'], next);
      notify(t('knowledge.modeSaved'));
    },
  });
  const s = status.data;
  return (
    <section className="ks-panel" aria-labelledby="memory-mode-title">
      <h3 id="memory-mode-title">{t('knowledge.mode')}</h3>
      {status.error && <p role="alert" className="form-error">{errorText(status.error)}</p>}
      {s && (
        <dl className="ks-facts">
          <dt>{t('knowledge.currentMode')}</dt>
          <dd>{s.mode === 'vector' ? t('knowledge.vectorMode') : t('knowledge.fileMode')}</dd>
          <dt>{t('knowledge.textSearch')}</dt>
          <dd>{s.text_ready ? t('knowledge.ready') : t('knowledge.notReady')}</dd>
          <dt>{t('knowledge.meaningSearch')}</dt>
          <dd>{s.vector_ready ? t('knowledge.ready') : t('knowledge.notReady')}</dd>
          <dt>{t('knowledge.embedded')}</dt>
          <dd>
            {t('knowledge.embeddedCounts', {
              entries: s.entries_with_embeddings,
              totalEntries: s.total_entries,
              chunks: s.chunks_with_embeddings,
              totalChunks: s.total_chunks,
            })}
          </dd>
        </dl>
      )}
      {s && s.readiness_failures.length > 0 && (
        <ul className="hint" aria-label={t('knowledge.whyNotReady')}>
          {s.readiness_failures.map((f) => (
            <li key={f}>{f}</li>
          ))}
        </ul>
      )}
      <div className="ks-toolbar">
        <label className="ks-field">
          {t('knowledge.provider')}
          <input value={providerId} onChange={(e) => setProvider(e.target.value)} placeholder="openai" />
        </label>
        <button type="button" onClick={() => check.mutate()} disabled={!providerId.trim()}>
          {t('knowledge.checkReadiness')}
        </button>
        {s?.mode !== 'vector' ? (
          <button type="button" className="primary" onClick={() => switchMode.mutate('vector')} disabled={!providerId.trim()}>
            {t('knowledge.useVectors')}
          </button>
        ) : (
          <button type="button" onClick={() => switchMode.mutate('file')}>
            {t('knowledge.useFiles')}
          </button>
        )}
      </div>
      {(check.error || switchMode.error) && (
        <p role="alert" className="form-error">
          {errorText(check.error ?? switchMode.error)}
        </p>
      )}
      {readiness && (
        <ul className="plain-list" aria-label={t('knowledge.readinessChecks')}>
          {readiness.checks.map((c) => (
            <li key={c.key}>
              <span className={c.ok ? 'badge' : 'badge badge-failed'}>{c.ok ? t('knowledge.passed') : t('knowledge.failed')}</span> {c.key}
              {c.detail && <span className="hint"> — {c.detail}</span>}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
