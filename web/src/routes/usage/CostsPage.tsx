// What tokens cost and how much a task may spend: model prices, budget
// policies and the strategy changes made to them.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { queryClient } from '../../api/queryClient';
import { usageApi, type BudgetPolicy, type ModelPrice } from '../../api/usage';
import { Dialog } from '../../components/Dialog';
import { formatTime } from '../../components/time';
import { errorText, notifyError } from '../../components/toast';
import { NumberField, numberOrNull, textOf } from './fields';
import { usd } from './format';

function PriceForm({ price, onDone }: { price?: ModelPrice; onDone: () => void }) {
  const { t } = useTranslation();
  const [provider, setProvider] = useState(price?.provider_id ?? '');
  const [model, setModel] = useState(price?.model_name ?? '');
  const [input, setInput] = useState(textOf(price?.input_cost_per_1m));
  const [output, setOutput] = useState(textOf(price?.output_cost_per_1m));
  const [thinking, setThinking] = useState(textOf(price?.thinking_cost_per_1m));
  const [cacheRead, setCacheRead] = useState(textOf(price?.cache_read_cost_per_1m));
  const [cacheWrite, setCacheWrite] = useState(textOf(price?.cache_write_cost_per_1m));
  const [window, setWindow] = useState(textOf(price?.context_window ?? 200000));
  const save = useMutation({
    mutationFn: () => {
      const body = {
        provider_id: provider.trim(),
        model_name: model.trim(),
        input_cost_per_1m: numberOrNull(input) ?? 0,
        output_cost_per_1m: numberOrNull(output) ?? 0,
        thinking_cost_per_1m: numberOrNull(thinking),
        cache_read_cost_per_1m: numberOrNull(cacheRead),
        cache_write_cost_per_1m: numberOrNull(cacheWrite),
        context_window: numberOrNull(window) ?? 0,
      };
      return price ? usageApi.updatePrice(price.id, body) : usageApi.createPrice(body);
    },
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: ['token-prices'] });
      void queryClient.invalidateQueries({ queryKey: ['tokens'] });
      onDone();
    },
  });
  return (
    <form
      className="form"
      onSubmit={(e) => {
        e.preventDefault();
        if (provider.trim() && model.trim()) save.mutate();
      }}
    >
      <div className="form-row">
        <label className="grow">
          {t('usage.prices.provider')}
          <input value={provider} onChange={(e) => setProvider(e.target.value)} />
        </label>
        <label className="grow">
          {t('usage.prices.model')}
          <input value={model} onChange={(e) => setModel(e.target.value)} />
        </label>
      </div>
      <div className="form-row">
        <NumberField label={t('usage.prices.input')} value={input} onChange={setInput} />
        <NumberField label={t('usage.prices.output')} value={output} onChange={setOutput} />
        <NumberField label={t('usage.prices.thinking')} value={thinking} onChange={setThinking} />
      </div>
      <div className="form-row">
        <NumberField label={t('usage.prices.cacheRead')} value={cacheRead} onChange={setCacheRead} />
        <NumberField label={t('usage.prices.cacheWrite')} value={cacheWrite} onChange={setCacheWrite} />
        <NumberField label={t('usage.prices.window')} value={window} onChange={setWindow} step="1" />
      </div>
      {save.error && (
        <p className="form-error" role="alert">
          {errorText(save.error)}
        </p>
      )}
      <div className="dialog-actions">
        <button type="submit" className="primary" disabled={save.isPending}>
          {price ? t('usage.prices.save', { model: price.model_name }) : t('usage.prices.add')}
        </button>
      </div>
    </form>
  );
}

function Prices() {
  const { t, i18n } = useTranslation();
  const prices = useQuery({ queryKey: ['token-prices'], queryFn: usageApi.prices });
  const [editing, setEditing] = useState<ModelPrice | 'new' | null>(null);
  const remove = useMutation({
    mutationFn: usageApi.removePrice,
    onSuccess: () => void queryClient.invalidateQueries({ queryKey: ['token-prices'] }),
    onError: notifyError,
  });
  const lang = i18n.language;
  return (
    <section aria-labelledby="prices-title">
      <header className="section-header">
        <h2 id="prices-title">{t('usage.prices.title')}</h2>
        <button type="button" onClick={() => setEditing('new')}>
          {t('usage.prices.add')}
        </button>
      </header>
      {prices.data?.length === 0 && <p className="hint">{t('usage.prices.empty')}</p>}
      {!!prices.data?.length && (
        <table className="table" aria-labelledby="prices-title">
          <thead>
            <tr>
              <th scope="col">{t('usage.prices.model')}</th>
              <th scope="col">{t('usage.prices.provider')}</th>
              <th scope="col" className="num">{t('usage.prices.input')}</th>
              <th scope="col" className="num">{t('usage.prices.output')}</th>
              <th scope="col" className="num">{t('usage.prices.thinking')}</th>
              <th scope="col" className="num">{t('usage.prices.window')}</th>
              <th scope="col">
                <span className="visually-hidden">{t('assistant.memories.actions')}</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {prices.data.map((p) => (
              <tr key={p.id}>
                <th scope="row">{p.model_name}</th>
                <td>{p.provider_id}</td>
                <td className="num">{usd(p.input_cost_per_1m, lang)}</td>
                <td className="num">{usd(p.output_cost_per_1m, lang)}</td>
                <td className="num">{p.thinking_cost_per_1m === null ? '' : usd(p.thinking_cost_per_1m, lang)}</td>
                <td className="num">{p.context_window.toLocaleString(lang)}</td>
                <td className="row-actions">
                  <button type="button" className="icon" aria-label={t('usage.prices.edit', { model: p.model_name })} onClick={() => setEditing(p)}>
                    ✎
                  </button>
                  <button type="button" className="icon" aria-label={t('usage.prices.delete', { model: p.model_name })} onClick={() => remove.mutate(p.id)}>
                    ×
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {editing && (
        <Dialog title={editing === 'new' ? t('usage.prices.add') : t('usage.prices.edit', { model: editing.model_name })} onClose={() => setEditing(null)} wide>
          <PriceForm price={editing === 'new' ? undefined : editing} onDone={() => setEditing(null)} />
        </Dialog>
      )}
    </section>
  );
}

function BudgetForm({ policy, onDone }: { policy?: BudgetPolicy; onDone: () => void }) {
  const { t } = useTranslation();
  const [name, setName] = useState(policy?.name ?? '');
  const [scope, setScope] = useState(policy?.scope ?? 'global');
  const [maxTotal, setMaxTotal] = useState(textOf(policy?.max_total_tokens));
  const [maxInput, setMaxInput] = useState(textOf(policy?.max_input_tokens));
  const [maxOutput, setMaxOutput] = useState(textOf(policy?.max_output_tokens));
  const [maxThinking, setMaxThinking] = useState(textOf(policy?.max_thinking_tokens));
  const [maxCost, setMaxCost] = useState(textOf(policy?.max_cost_per_task_usd));
  const [compaction, setCompaction] = useState(textOf(policy?.context_compaction_threshold));
  const [autoCompact, setAutoCompact] = useState(policy?.auto_compact_enabled ?? true);
  const [priority, setPriority] = useState(String(policy?.priority ?? 0));
  const create = useMutation({
    mutationFn: () => {
      const body = {
        name: name.trim(),
        scope: scope.trim() || 'global',
        max_total_tokens: numberOrNull(maxTotal),
        max_input_tokens: numberOrNull(maxInput),
        max_output_tokens: numberOrNull(maxOutput),
        max_thinking_tokens: numberOrNull(maxThinking),
        max_cost_per_task_usd: numberOrNull(maxCost),
        context_compaction_threshold: numberOrNull(compaction),
        auto_compact_enabled: autoCompact,
        priority: numberOrNull(priority) ?? 0,
      };
      return policy ? usageApi.updateBudget(policy.id, body) : usageApi.createBudget(body);
    },
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: ['token-budgets'] });
      void queryClient.invalidateQueries({ queryKey: ['budget-check'] });
      onDone();
    },
  });
  return (
    <form
      className="form"
      onSubmit={(e) => {
        e.preventDefault();
        if (name.trim()) create.mutate();
      }}
    >
      <div className="form-row">
        <label className="grow">
          {t('usage.budgets.name')}
          <input value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <label className="grow">
          {t('usage.budgets.scope')}
          <input value={scope} onChange={(e) => setScope(e.target.value)} aria-describedby="scope-hint" />
          <span id="scope-hint" className="hint">
            {t('usage.budgets.scopeHint')}
          </span>
        </label>
      </div>
      <div className="form-row">
        <NumberField label={t('usage.budgets.maxTotal')} value={maxTotal} onChange={setMaxTotal} step="1" />
        <NumberField label={t('usage.budgets.maxCost')} value={maxCost} onChange={setMaxCost} />
        <NumberField label={t('usage.budgets.maxThinking')} value={maxThinking} onChange={setMaxThinking} step="1" />
      </div>
      <div className="form-row">
        <NumberField label={t('usage.budgets.maxInput')} value={maxInput} onChange={setMaxInput} step="1" />
        <NumberField label={t('usage.budgets.maxOutput')} value={maxOutput} onChange={setMaxOutput} step="1" />
        <NumberField label={t('usage.budgets.compaction')} value={compaction} onChange={setCompaction} />
        <NumberField label={t('usage.budgets.priority')} value={priority} onChange={setPriority} step="1" />
      </div>
      <label className="check">
        <input type="checkbox" checked={autoCompact} onChange={(e) => setAutoCompact(e.target.checked)} />
        {t('usage.budgets.autoCompact')}
      </label>
      {create.error && (
        <p className="form-error" role="alert">
          {errorText(create.error)}
        </p>
      )}
      <div className="dialog-actions">
        <button type="submit" className="primary" disabled={!name.trim() || create.isPending}>
          {policy ? t('usage.budgets.save') : t('usage.budgets.add')}
        </button>
      </div>
    </form>
  );
}

function BudgetRow({ policy }: { policy: BudgetPolicy }) {
  const { t, i18n } = useTranslation();
  const [editing, setEditing] = useState(false);
  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: ['token-budgets'] });
    void queryClient.invalidateQueries({ queryKey: ['budget-check'] });
  };
  const toggle = useMutation({ mutationFn: () => usageApi.updateBudget(policy.id, { enabled: !policy.enabled }), onSuccess: refresh, onError: notifyError });
  const remove = useMutation({ mutationFn: () => usageApi.removeBudget(policy.id), onSuccess: refresh, onError: notifyError });
  const n = (v: number | null) => (v === null ? '' : v.toLocaleString(i18n.language));
  return (
    <tr>
      <th scope="row">{policy.name}</th>
      <td>
        <code>{policy.scope}</code>
      </td>
      <td className="num">{n(policy.max_total_tokens)}</td>
      <td className="num">{policy.max_cost_per_task_usd === null ? '' : usd(policy.max_cost_per_task_usd, i18n.language)}</td>
      <td className="num">{n(policy.max_thinking_tokens)}</td>
      <td className="num">{policy.priority}</td>
      <td>
        <input type="checkbox" checked={policy.enabled} aria-label={t('usage.budgets.enable', { name: policy.name })} onChange={() => toggle.mutate()} />
      </td>
      <td className="row-actions">
        <button type="button" className="icon" aria-label={t('usage.budgets.edit', { name: policy.name })} onClick={() => setEditing(true)}>
          ✎
        </button>
        <button type="button" className="icon" aria-label={t('usage.budgets.delete', { name: policy.name })} onClick={() => remove.mutate()}>
          ×
        </button>
        {editing && (
          <Dialog title={t('usage.budgets.edit', { name: policy.name })} onClose={() => setEditing(false)} wide>
            <BudgetForm policy={policy} onDone={() => setEditing(false)} />
          </Dialog>
        )}
      </td>
    </tr>
  );
}

function BudgetCheckForm() {
  const { t, i18n } = useTranslation();
  const [task, setTask] = useState('');
  const check = useMutation({ mutationFn: () => usageApi.checkBudget(task.trim()) });
  const r = check.data;
  return (
    <form
      className="inline-form"
      aria-label={t('usage.budgets.check')}
      onSubmit={(e) => {
        e.preventDefault();
        if (task.trim()) check.mutate();
      }}
    >
      <label>
        {t('usage.budgets.checkTask')}
        <input value={task} onChange={(e) => setTask(e.target.value)} />
      </label>
      <button type="submit">{t('usage.budgets.checkRun')}</button>
      {check.error && (
        <p className="form-error" role="alert">
          {errorText(check.error)}
        </p>
      )}
      {r && (
        <p role="status" className={r.allowed ? '' : 'warning'}>
          {r.allowed
            ? t('usage.budgets.allowed', { tokens: r.task_accumulated_tokens.toLocaleString(i18n.language), cost: usd(r.task_accumulated_cost_usd, i18n.language) })
            : `⚠ ${t('usage.groups.overBudget', { reason: r.deny_reason ?? '' })}`}
        </p>
      )}
    </form>
  );
}

function Budgets() {
  const { t } = useTranslation();
  const budgets = useQuery({ queryKey: ['token-budgets'], queryFn: usageApi.budgets });
  const [adding, setAdding] = useState(false);
  return (
    <section aria-labelledby="budgets-title">
      <header className="section-header">
        <h2 id="budgets-title">{t('usage.budgets.title')}</h2>
        <button type="button" onClick={() => setAdding(true)}>
          {t('usage.budgets.add')}
        </button>
      </header>
      {budgets.data?.length === 0 && <p className="hint">{t('usage.budgets.empty')}</p>}
      {!!budgets.data?.length && (
        <table className="table" aria-labelledby="budgets-title">
          <thead>
            <tr>
              <th scope="col">{t('usage.budgets.name')}</th>
              <th scope="col">{t('usage.budgets.scope')}</th>
              <th scope="col" className="num">{t('usage.budgets.maxTotal')}</th>
              <th scope="col" className="num">{t('usage.budgets.maxCost')}</th>
              <th scope="col" className="num">{t('usage.budgets.maxThinking')}</th>
              <th scope="col" className="num">{t('usage.budgets.priority')}</th>
              <th scope="col">{t('usage.budgets.enabled')}</th>
              <th scope="col">
                <span className="visually-hidden">{t('assistant.memories.actions')}</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {budgets.data.map((p) => (
              <BudgetRow key={p.id} policy={p} />
            ))}
          </tbody>
        </table>
      )}
      <BudgetCheckForm />
      {adding && (
        <Dialog title={t('usage.budgets.add')} onClose={() => setAdding(false)} wide>
          <BudgetForm onDone={() => setAdding(false)} />
        </Dialog>
      )}
    </section>
  );
}

// Which kind of work a prompt reads as: the scenario a budget's
// "scenario:…" scope applies to.
function ScenarioCheck() {
  const { t } = useTranslation();
  const [prompt, setPrompt] = useState('');
  const detect = useMutation({ mutationFn: () => usageApi.detectScenario(prompt) });
  const r = detect.data;
  return (
    <section aria-labelledby="scenario-title">
      <h2 id="scenario-title">{t('usage.budgets.scenario')}</h2>
      <form
        className="inline-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (prompt.trim()) detect.mutate();
        }}
      >
        <label className="grow">
          {t('usage.budgets.prompt')}
          <input value={prompt} onChange={(e) => setPrompt(e.target.value)} />
        </label>
        <button type="submit" disabled={!prompt.trim() || detect.isPending}>
          {t('usage.budgets.detect')}
        </button>
      </form>
      {r && (
        <p role="status">
          {t('usage.budgets.detected', { scenario: r.scenario, confidence: Math.round(r.confidence * 100), tier: r.multipliers.recommended_model_tier })}
          {r.matched_signals.length > 0 && <span className="hint"> ({r.matched_signals.join(', ')})</span>}
        </p>
      )}
    </section>
  );
}

function Snapshots() {
  const { t, i18n } = useTranslation();
  const snapshots = useQuery({ queryKey: ['token-snapshots'], queryFn: usageApi.snapshots });
  return (
    <section aria-labelledby="snapshots-title">
      <h2 id="snapshots-title">{t('usage.budgets.snapshots')}</h2>
      {snapshots.data?.length === 0 && <p className="hint">{t('usage.budgets.noSnapshots')}</p>}
      <ul className="plain-list">
        {snapshots.data?.map((s) => (
          <li key={s.id}>
            <span className="badge">{s.snapshot_type}</span> {s.rationale}{' '}
            <span className="hint">{formatTime(s.created_at, i18n.language)}</span>
            {s.impact_summary && <div className="hint">{s.impact_summary}</div>}
          </li>
        ))}
      </ul>
    </section>
  );
}

export function CostsPage() {
  return (
    <>
      <Prices />
      <Budgets />
      <ScenarioCheck />
      <Snapshots />
    </>
  );
}
