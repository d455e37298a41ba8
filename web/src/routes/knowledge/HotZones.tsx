// The files a project's agents read and change most, and how many of them
// the memory has indexed.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { knowledgeApi } from '../../api/knowledge';
import { queryClient } from '../../api/queryClient';
import { notify, notifyError } from '../../components/toast';

export function HotZones({ projectId }: { projectId: string }) {
  const { t } = useTranslation();
  const zones = useQuery({ queryKey: ['hot-zones', projectId], queryFn: () => knowledgeApi.hotZones(projectId) });
  const coverage = useQuery({ queryKey: ['hot-coverage', projectId], queryFn: () => knowledgeApi.coverage(projectId) });
  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: ['hot-zones', projectId] });
    void queryClient.invalidateQueries({ queryKey: ['hot-coverage', projectId] });
  };
  const recalc = useMutation({
    mutationFn: () => knowledgeApi.recalculateHotZones(projectId),
    onSuccess: (n) => (notify(t('knowledge.recalculated', { count: n })), refresh()),
    onError: notifyError,
  });
  const index = useMutation({
    mutationFn: () => knowledgeApi.incrementalIndex(projectId),
    onSuccess: (r) => (notify(t('knowledge.indexQueued', { count: (r as { files_queued: number }).files_queued })), refresh()),
    onError: notifyError,
  });
  const c = coverage.data;
  return (
    <section className="ks-panel" aria-labelledby="hot-zones-title">
      <h3 id="hot-zones-title">{t('knowledge.hotZones')}</h3>
      {c && (
        <p>
          {t('knowledge.coverage', { indexed: c.indexed_files, total: c.total_hot_files, percent: Math.round(c.coverage_percent) })}
        </p>
      )}
      <div className="ks-toolbar">
        <button type="button" onClick={() => recalc.mutate()}>
          {t('knowledge.recalculate')}
        </button>
        <button type="button" onClick={() => index.mutate()}>
          {t('knowledge.indexHot')}
        </button>
      </div>
      {zones.data?.length === 0 && <p className="hint">{t('knowledge.noHotZones')}</p>}
      {!!zones.data?.length && (
        <table className="ks-table">
          <thead>
            <tr>
              <th>{t('knowledge.file')}</th>
              <th>{t('knowledge.heat')}</th>
              <th>{t('knowledge.reads')}</th>
              <th>{t('knowledge.changes')}</th>
              <th>{t('knowledge.indexed')}</th>
            </tr>
          </thead>
          <tbody>
            {zones.data.map((z) => (
              <tr key={z.file_path}>
                <td>{z.file_path}</td>
                <td>{z.heat_score.toFixed(2)}</td>
                <td>{z.access_count}</td>
                <td>{z.modify_count}</td>
                <td>{z.indexed_at ? t('knowledge.yes') : t('knowledge.no')}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}
