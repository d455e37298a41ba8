// A full scan of a repository into memory: started, followed as it goes,
// paused, resumed and cancelled.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { knowledgeApi } from '../../api/knowledge';
import { queryClient } from '../../api/queryClient';
import { errorText, notifyError } from '../../components/toast';

export function MemoryScans({ projectId, workspaceDir }: { projectId: string; workspaceDir: string }) {
  const { t } = useTranslation();
  const active = useQuery({ queryKey: ['memory-scan', projectId], queryFn: () => knowledgeApi.activeScan(projectId) });
  // A scan started here stays shown once it ends, when it is no longer the active one.
  const [started, setStarted] = useState<string | null>(null);
  const id = started ?? active.data?.id;
  const progress = useQuery({
    queryKey: ['memory-scan-progress', id],
    queryFn: () => knowledgeApi.scanProgress(id!),
    enabled: !!id,
    // The scan reports through its session row: read it while it runs.
    refetchInterval: (q) => (q.state.data && ['completed', 'failed', 'cancelled'].includes(q.state.data.status) ? false : 1000),
  });
  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: ['memory-scan', projectId] });
    void queryClient.invalidateQueries({ queryKey: ['memory-scan-progress'] });
  };
  const start = useMutation({
    mutationFn: () => knowledgeApi.startScan(projectId, workspaceDir),
    onSuccess: (session) => {
      setStarted(session.id);
      queryClient.setQueryData(['memory-scan', projectId], session);
    },
  });
  const act = useMutation({
    mutationFn: (what: 'pause' | 'resume' | 'cancel') =>
      what === 'pause' ? knowledgeApi.pauseScan(id!) : what === 'resume' ? knowledgeApi.resumeScan(id!) : knowledgeApi.cancelScan(id!),
    onSuccess: refresh,
    onError: notifyError,
  });
  const p = progress.data;
  const status = p?.status ?? active.data?.status;
  return (
    <section className="ks-panel" aria-labelledby="memory-scan-title">
      <h3 id="memory-scan-title">{t('knowledge.scan')}</h3>
      {!id && <p className="hint">{t('knowledge.noScan')}</p>}
      {id && p && (
        <div>
          <p>
            {t('knowledge.scanStatus', { status: t(`knowledge.scanState_${status}`, { defaultValue: status }) })} —{' '}
            {t('knowledge.scanCounts', { done: p.processed_files, total: p.total_files, chunks: p.total_chunks })}
          </p>
          <progress max={100} value={p.progress_percent} aria-label={t('knowledge.scanProgress')} />
          {p.current_file && <p className="hint">{p.current_file}</p>}
          {p.errors_count > 0 && <p className="form-error">{t('knowledge.scanErrors', { count: p.errors_count })}</p>}
        </div>
      )}
      <div className="ks-toolbar">
        {(!id || status === 'completed' || status === 'cancelled' || status === 'failed') && (
          <button type="button" className="primary" onClick={() => start.mutate()} disabled={start.isPending}>
            {t('knowledge.startScan')}
          </button>
        )}
        {id && status === 'running' && (
          <button type="button" onClick={() => act.mutate('pause')}>
            {t('knowledge.pause')}
          </button>
        )}
        {id && status === 'paused' && (
          <button type="button" onClick={() => act.mutate('resume')}>
            {t('knowledge.resume')}
          </button>
        )}
        {id && (status === 'running' || status === 'paused') && (
          <button type="button" className="danger" onClick={() => act.mutate('cancel')}>
            {t('knowledge.cancelScan')}
          </button>
        )}
      </div>
      {start.error && <p role="alert" className="form-error">{errorText(start.error)}</p>}
    </section>
  );
}
