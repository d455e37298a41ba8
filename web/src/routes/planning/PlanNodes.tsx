// A plan's nodes: their kind, status, place in the tree and assistant.
import { useMutation } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Assistant } from '../../api/assistant';
import { nodeStatuses, nodeTypes, planningApi, type FullPlan, type PlanNode } from '../../api/planning';
import { Dialog } from '../../components/Dialog';
import { errorText, notifyError } from '../../components/toast';

// A node's own fields; a node cannot be its own part, nor part of a node below it.
function NodeEditor({ plan, node, assistants, onDone }: { plan: FullPlan; node: PlanNode; assistants: Assistant[]; onDone: () => void }) {
  const { t } = useTranslation();
  const [title, setTitle] = useState(node.title);
  const [description, setDescription] = useState(node.description);
  const [type, setType] = useState(node.node_type);
  const [parent, setParent] = useState(node.parent_id ?? '');
  const [assistant, setAssistant] = useState(node.assigned_assistant_id ?? '');
  const below = new Set<string>([node.id]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const n of plan.nodes)
      if (n.parent_id && below.has(n.parent_id) && !below.has(n.id)) {
        below.add(n.id);
        grew = true;
      }
  }
  const save = useMutation({
    mutationFn: () =>
      planningApi.updateNode(plan.id, node.id, {
        title: title.trim(),
        description,
        node_type: type,
        parent_id: parent || null,
        assigned_assistant_id: assistant || null,
      }),
    onSuccess: onDone,
  });
  return (
    <Dialog title={t('planning.plan.editNode', { title: node.title })} onClose={onDone} wide>
      <form
        className="form"
        onSubmit={(e) => {
          e.preventDefault();
          if (title.trim()) save.mutate();
        }}
      >
        <label>
          {t('planning.plan.nodeTitle')}
          <input value={title} onChange={(e) => setTitle(e.target.value)} />
        </label>
        <label>
          {t('planning.plan.nodeDescription')}
          <textarea rows={3} value={description} onChange={(e) => setDescription(e.target.value)} />
        </label>
        <div className="form-row">
          <label>
            {t('planning.plan.nodeType')}
            <select value={type} onChange={(e) => setType(e.target.value as PlanNode['node_type'])}>
              {nodeTypes.map((ty) => (
                <option key={ty} value={ty}>
                  {t(`planning.plan.nodeType_${ty}`)}
                </option>
              ))}
            </select>
          </label>
          <label>
            {t('planning.plan.parent')}
            <select value={parent} onChange={(e) => setParent(e.target.value)}>
              <option value="">{t('planning.plan.noParent')}</option>
              {plan.nodes
                .filter((n) => !below.has(n.id))
                .map((n) => (
                  <option key={n.id} value={n.id}>
                    {n.title}
                  </option>
                ))}
            </select>
          </label>
          <label>
            {t('planning.plan.assistant')}
            <select value={assistant} onChange={(e) => setAssistant(e.target.value)}>
              <option value="">{t('planning.plan.noAssistant')}</option>
              {assistants.map((a) => (
                <option key={a.id} value={a.id}>
                  {a.name}
                </option>
              ))}
            </select>
          </label>
        </div>
        {save.error && (
          <p className="form-error" role="alert">
            {errorText(save.error)}
          </p>
        )}
        <div className="dialog-actions">
          <button type="submit" className="primary" disabled={!title.trim() || save.isPending}>
            {t('planning.plan.saveNode')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

interface Props {
  plan: FullPlan;
  assistants: Assistant[];
  onChanged: () => void;
}

function NodeRow({ plan, node, assistants, onChanged }: Props & { node: PlanNode }) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState(false);
  const update = useMutation({
    mutationFn: (body: Parameters<typeof planningApi.updateNode>[2]) => planningApi.updateNode(plan.id, node.id, body),
    onSuccess: onChanged,
    onError: notifyError,
  });
  const remove = useMutation({ mutationFn: () => planningApi.removeNode(plan.id, node.id), onSuccess: onChanged, onError: notifyError });
  const parent = plan.nodes.find((n) => n.id === node.parent_id);
  const assistant = assistants.find((a) => a.id === node.assigned_assistant_id);
  return (
    <tr>
      <th scope="row">
        {node.title}
        {node.description && <div className="hint">{node.description}</div>}
      </th>
      <td>{t(`planning.plan.nodeType_${node.node_type}`)}</td>
      <td>
        <select
          aria-label={t('planning.plan.statusOf', { title: node.title })}
          value={node.status}
          onChange={(e) => update.mutate({ status: e.target.value as PlanNode['status'] })}
        >
          {nodeStatuses.map((s) => (
            <option key={s} value={s}>
              {t(`planning.plan.status_${s}`)}
            </option>
          ))}
        </select>
      </td>
      <td>{parent?.title ?? ''}</td>
      <td>{assistant?.name ?? node.assigned_assistant_id ?? ''}</td>
      <td className="row-actions">
        <button type="button" className="icon" aria-label={t('planning.plan.editNode', { title: node.title })} onClick={() => setEditing(true)}>
          ✎
        </button>
        <button type="button" className="icon" aria-label={t('planning.plan.deleteNode', { title: node.title })} onClick={() => remove.mutate()}>
          ×
        </button>
        {editing && (
          <NodeEditor
            plan={plan}
            node={node}
            assistants={assistants}
            onDone={() => {
              setEditing(false);
              onChanged();
            }}
          />
        )}
      </td>
    </tr>
  );
}

export function PlanNodes(props: Props) {
  const { t } = useTranslation();
  const { plan, assistants, onChanged } = props;
  const [title, setTitle] = useState('');
  const [type, setType] = useState<PlanNode['node_type']>('task');
  const [parent, setParent] = useState('');
  const [assistant, setAssistant] = useState('');
  const create = useMutation({
    mutationFn: () =>
      planningApi.createNode(plan.id, {
        title: title.trim(),
        node_type: type,
        parent_id: parent || null,
        assigned_assistant_id: assistant || null,
      }),
    onSuccess: () => {
      setTitle('');
      onChanged();
    },
  });
  return (
    <section aria-labelledby="nodes-title">
      <h2 id="nodes-title">{t('planning.plan.nodes')}</h2>
      {plan.nodes.length === 0 ? (
        <p className="hint">{t('planning.plan.noNodes')}</p>
      ) : (
        <table className="table" aria-labelledby="nodes-title">
          <thead>
            <tr>
              <th scope="col">{t('planning.plan.nodeTitle')}</th>
              <th scope="col">{t('planning.plan.nodeType')}</th>
              <th scope="col">{t('planning.plan.status')}</th>
              <th scope="col">{t('planning.plan.parent')}</th>
              <th scope="col">{t('planning.plan.assistant')}</th>
              <th scope="col">
                <span className="visually-hidden">{t('assistant.memories.actions')}</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {plan.nodes.map((n) => (
              <NodeRow key={n.id} {...props} node={n} />
            ))}
          </tbody>
        </table>
      )}
      <form
        className="inline-form"
        aria-label={t('planning.plan.addNode')}
        onSubmit={(e) => {
          e.preventDefault();
          if (title.trim()) create.mutate();
        }}
      >
        <label className="grow">
          {t('planning.plan.nodeTitle')}
          <input value={title} onChange={(e) => setTitle(e.target.value)} />
        </label>
        <label>
          {t('planning.plan.nodeType')}
          <select value={type} onChange={(e) => setType(e.target.value as PlanNode['node_type'])}>
            {nodeTypes.map((ty) => (
              <option key={ty} value={ty}>
                {t(`planning.plan.nodeType_${ty}`)}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('planning.plan.parent')}
          <select value={parent} onChange={(e) => setParent(e.target.value)}>
            <option value="">{t('planning.plan.noParent')}</option>
            {plan.nodes.map((n) => (
              <option key={n.id} value={n.id}>
                {n.title}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('planning.plan.assistant')}
          <select value={assistant} onChange={(e) => setAssistant(e.target.value)}>
            <option value="">{t('planning.plan.noAssistant')}</option>
            {assistants.map((a) => (
              <option key={a.id} value={a.id}>
                {a.name}
              </option>
            ))}
          </select>
        </label>
        <button type="submit" disabled={!title.trim() || create.isPending}>
          {t('planning.plan.addNode')}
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
