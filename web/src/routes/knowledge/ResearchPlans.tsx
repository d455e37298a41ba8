// Research plans kept in memory: found by their words, read, and checked
// for how much of what they describe has changed since.
import { useMutation } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { knowledgeApi, type ResearchPlanHit, type Staleness } from '../../api/knowledge';
import { Markdown } from '../../components/Markdown';
import { errorText } from '../../components/toast';

export function ResearchPlans({ projectId, workspaceDir }: { projectId: string | undefined; workspaceDir: string }) {
  const { t } = useTranslation();
  const [text, setText] = useState('');
  const search = useMutation({ mutationFn: () => knowledgeApi.searchPlans(text.trim(), workspaceDir, projectId) });
  return (
    <section className="ks-panel" aria-labelledby="plans-title">
      <h3 id="plans-title">{t('knowledge.plans')}</h3>
      <form
        className="ks-toolbar"
        role="search"
        aria-label={t('knowledge.searchPlans')}
        onSubmit={(e) => {
          e.preventDefault();
          if (text.trim()) search.mutate();
        }}
      >
        <label className="ks-field">
          {t('knowledge.planQuery')}
          <input type="search" value={text} onChange={(e) => setText(e.target.value)} />
        </label>
        <button type="submit">{t('knowledge.search')}</button>
      </form>
      {search.error && <p role="alert" className="form-error">{errorText(search.error)}</p>}
      {search.data?.length === 0 && <p className="hint">{t('knowledge.noPlans')}</p>}
      <ul className="plain-list">
        {search.data?.map((plan) => <PlanItem key={plan.id} plan={plan} workspaceDir={workspaceDir} />)}
      </ul>
    </section>
  );
}

function PlanItem({ plan, workspaceDir }: { plan: ResearchPlanHit; workspaceDir: string }) {
  const { t } = useTranslation();
  const [content, setContent] = useState<string | null>(null);
  const [staleness, setStaleness] = useState<Staleness | null>(null);
  const read = useMutation({ mutationFn: () => knowledgeApi.planContent(plan.id), onSuccess: (c) => setContent(c.content) });
  const check = useMutation({ mutationFn: () => knowledgeApi.planStaleness(plan.id, workspaceDir), onSuccess: setStaleness });
  return (
    <li className="ks-card">
      <div className="ks-head">
        <strong>{plan.title}</strong>
        <span className="hint">{plan.file_path}</span>
        <span className="ks-spacer" />
        <button type="button" onClick={() => read.mutate()}>
          {t('knowledge.readPlan')}
        </button>
        <button type="button" onClick={() => check.mutate()}>
          {t('knowledge.checkStaleness')}
        </button>
      </div>
      {staleness && (
        <p>
          {t('knowledge.staleness', { status: staleness.status, percent: Math.round(staleness.stale_ratio * 100) })}
          {staleness.stale_files.length > 0 && <span className="hint"> {staleness.stale_files.join(', ')}</span>}
        </p>
      )}
      {(read.error || check.error) && <p role="alert" className="form-error">{errorText(read.error ?? check.error)}</p>}
      {content !== null && <Markdown text={content} />}
    </li>
  );
}
