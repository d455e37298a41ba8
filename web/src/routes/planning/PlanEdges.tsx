// The dependencies between a plan's nodes. Whether one would close a cycle
// is the API's to decide; its refusal is shown where the edge was asked for.
import { useMutation } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { edgeTypes, planningApi, type FullPlan, type PlanEdge } from '../../api/planning';
import { errorText, notifyError } from '../../components/toast';

export function PlanEdges({ plan, onChanged }: { plan: FullPlan; onChanged: () => void }) {
  const { t } = useTranslation();
  const title = (id: string) => plan.nodes.find((n) => n.id === id)?.title ?? id;
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const [type, setType] = useState<PlanEdge['dependency_type']>('blocks');
  const first = from || plan.nodes[0]?.id || '';
  const then = to || plan.nodes[1]?.id || plan.nodes[0]?.id || '';
  const create = useMutation({ mutationFn: () => planningApi.createEdge(plan.id, first, then, type), onSuccess: onChanged });
  const remove = useMutation({ mutationFn: (id: string) => planningApi.removeEdge(plan.id, id), onSuccess: onChanged, onError: notifyError });
  return (
    <section aria-labelledby="edges-title">
      <h2 id="edges-title">{t('planning.plan.edges')}</h2>
      {plan.edges.length === 0 && <p className="hint">{t('planning.plan.noEdges')}</p>}
      <ul className="plain-list" aria-labelledby="edges-title">
        {plan.edges.map((e) => (
          <li key={e.id} className="row-item">
            {title(e.from_node_id)} <span className="hint">{t(`planning.plan.edgeType_${e.dependency_type}`)}</span> {title(e.to_node_id)}
            <button
              type="button"
              className="icon"
              aria-label={t('planning.plan.deleteEdge', { from: title(e.from_node_id), to: title(e.to_node_id) })}
              onClick={() => remove.mutate(e.id)}
            >
              ×
            </button>
          </li>
        ))}
      </ul>
      {plan.nodes.length > 1 && (
        <form
          className="inline-form"
          aria-label={t('planning.plan.addEdge')}
          onSubmit={(e) => {
            e.preventDefault();
            create.mutate();
          }}
        >
          <label>
            {t('planning.plan.from')}
            <select value={first} onChange={(e) => setFrom(e.target.value)}>
              {plan.nodes.map((n) => (
                <option key={n.id} value={n.id}>
                  {n.title}
                </option>
              ))}
            </select>
          </label>
          <label>
            {t('planning.plan.edgeType')}
            <select value={type} onChange={(e) => setType(e.target.value as PlanEdge['dependency_type'])}>
              {edgeTypes.map((ty) => (
                <option key={ty} value={ty}>
                  {t(`planning.plan.edgeType_${ty}`)}
                </option>
              ))}
            </select>
          </label>
          <label>
            {t('planning.plan.to')}
            <select value={then} onChange={(e) => setTo(e.target.value)}>
              {plan.nodes.map((n) => (
                <option key={n.id} value={n.id}>
                  {n.title}
                </option>
              ))}
            </select>
          </label>
          <button type="submit" disabled={create.isPending}>
            {t('planning.plan.addEdge')}
          </button>
          {create.error && (
            <p className="form-error" role="alert">
              {errorText(create.error)}
            </p>
          )}
        </form>
      )}
    </section>
  );
}
