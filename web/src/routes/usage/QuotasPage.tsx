// What each provider's plan allows and how much of it is used: quota
// settings (started from a plan preset), utilization from the local
// records, live usage probes of the providers, the scan for installed
// agent programs, and the routing decisions made with these figures.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { queryClient } from '../../api/queryClient';
import { usageApi, type PlanPreset, type QuotaConfig } from '../../api/usage';
import { Dialog } from '../../components/Dialog';
import { formatTime } from '../../components/time';
import { errorText, notifyError } from '../../components/toast';
import { NumberField, numberOrNull, textOf } from './fields';
import { percent, tokens, usd } from './format';

const refreshQuotas = () => {
  void queryClient.invalidateQueries({ queryKey: ['quotas'] });
  void queryClient.invalidateQueries({ queryKey: ['quota-utilization'] });
};

function QuotaForm({ quota, presets, onDone }: { quota?: QuotaConfig; presets: PlanPreset[]; onDone: () => void }) {
  const { t } = useTranslation();
  const [provider, setProvider] = useState(quota?.provider_id ?? '');
  const [tier, setTier] = useState(quota?.plan_tier ?? '');
  const [billing, setBilling] = useState(quota?.billing_type ?? 'subscription');
  const [daily, setDaily] = useState(textOf(quota?.daily_token_limit));
  const [monthly, setMonthly] = useState(textOf(quota?.monthly_token_limit));
  const [cost, setCost] = useState(textOf(quota?.monthly_cost_limit_usd));
  const [hours, setHours] = useState(textOf(quota?.rolling_window_hours));
  const [windowLimit, setWindowLimit] = useState(textOf(quota?.rolling_window_limit));
  const [priority, setPriority] = useState(String(quota?.priority ?? 100));
  const [fallback, setFallback] = useState(quota?.fallback_provider_id ?? '');
  const apply = (key: string) => {
    const p = presets.find((x) => `${x.provider_id}:${x.plan_tier}` === key);
    if (!p) return;
    setProvider(p.provider_id);
    setTier(p.plan_tier);
    setBilling(p.billing_type);
    setDaily(textOf(p.daily_token_limit));
    setMonthly(textOf(p.monthly_token_limit));
    setCost(textOf(p.monthly_cost_limit_usd));
    setHours(textOf(p.rolling_window_hours));
    setWindowLimit(textOf(p.rolling_window_limit));
  };
  const create = useMutation({
    mutationFn: () => {
      const body = {
        plan_tier: tier.trim(),
        billing_type: billing,
        daily_token_limit: numberOrNull(daily),
        monthly_token_limit: numberOrNull(monthly),
        monthly_cost_limit_usd: numberOrNull(cost),
        rolling_window_hours: numberOrNull(hours),
        rolling_window_limit: numberOrNull(windowLimit),
        priority: numberOrNull(priority) ?? 100,
        fallback_provider_id: fallback.trim() || null,
      };
      // The provider is what a quota is for: it stays once made.
      return quota ? usageApi.updateQuota(quota.id, body) : usageApi.createQuota({ ...body, provider_id: provider.trim() });
    },
    onSuccess: () => {
      refreshQuotas();
      onDone();
    },
  });
  return (
    <form
      className="form"
      onSubmit={(e) => {
        e.preventDefault();
        if (provider.trim() && tier.trim()) create.mutate();
      }}
    >
      <label>
        {t('usage.quotas.preset')}
        <select defaultValue="" onChange={(e) => apply(e.target.value)} disabled={!!quota}>
          <option value="">{t('usage.quotas.noPreset')}</option>
          {presets.map((p) => (
            <option key={`${p.provider_id}:${p.plan_tier}`} value={`${p.provider_id}:${p.plan_tier}`}>
              {p.provider_id} · {p.display_name}
            </option>
          ))}
        </select>
      </label>
      <div className="form-row">
        <label className="grow">
          {t('usage.quotas.provider')}
          <input value={provider} onChange={(e) => setProvider(e.target.value)} readOnly={!!quota} />
        </label>
        <label className="grow">
          {t('usage.quotas.tier')}
          <input value={tier} onChange={(e) => setTier(e.target.value)} />
        </label>
        <label>
          {t('usage.quotas.billing')}
          <select value={billing} onChange={(e) => setBilling(e.target.value)}>
            <option value="subscription">subscription</option>
            <option value="free">free</option>
            <option value="pay_as_you_go">pay_as_you_go</option>
          </select>
        </label>
      </div>
      <div className="form-row">
        <NumberField label={t('usage.quotas.daily')} value={daily} onChange={setDaily} step="1" />
        <NumberField label={t('usage.quotas.monthly')} value={monthly} onChange={setMonthly} step="1" />
        <NumberField label={t('usage.quotas.monthlyCost')} value={cost} onChange={setCost} />
      </div>
      <div className="form-row">
        <NumberField label={t('usage.quotas.windowHours')} value={hours} onChange={setHours} step="1" />
        <NumberField label={t('usage.quotas.windowLimit')} value={windowLimit} onChange={setWindowLimit} step="1" />
        <NumberField label={t('usage.quotas.priority')} value={priority} onChange={setPriority} step="1" />
        <label>
          {t('usage.quotas.fallback')}
          <input value={fallback} onChange={(e) => setFallback(e.target.value)} />
        </label>
      </div>
      {create.error && (
        <p className="form-error" role="alert">
          {errorText(create.error)}
        </p>
      )}
      <div className="dialog-actions">
        <button type="submit" className="primary" disabled={create.isPending}>
          {quota ? t('usage.quotas.save') : t('usage.quotas.add')}
        </button>
      </div>
    </form>
  );
}

function QuotaRow({ quota, presets }: { quota: QuotaConfig; presets: PlanPreset[] }) {
  const { t, i18n } = useTranslation();
  const [editing, setEditing] = useState(false);
  const lang = i18n.language;
  const toggle = useMutation({ mutationFn: () => usageApi.updateQuota(quota.id, { enabled: !quota.enabled }), onSuccess: refreshQuotas, onError: notifyError });
  const remove = useMutation({ mutationFn: () => usageApi.removeQuota(quota.id), onSuccess: refreshQuotas, onError: notifyError });
  const n = (v: number | null) => (v === null ? '' : tokens(v, lang));
  return (
    <tr>
      <th scope="row">{quota.provider_id}</th>
      <td>{quota.plan_tier}</td>
      <td>{quota.billing_type}</td>
      <td className="num">{n(quota.daily_token_limit)}</td>
      <td className="num">{n(quota.monthly_token_limit)}</td>
      <td className="num">{quota.monthly_cost_limit_usd === null ? '' : usd(quota.monthly_cost_limit_usd, lang)}</td>
      <td className="num">{quota.priority}</td>
      <td>
        <input type="checkbox" checked={quota.enabled} aria-label={t('usage.quotas.enable', { provider: quota.provider_id })} onChange={() => toggle.mutate()} />
      </td>
      <td className="row-actions">
        <button type="button" className="icon" aria-label={t('usage.quotas.edit', { provider: quota.provider_id })} onClick={() => setEditing(true)}>
          ✎
        </button>
        <button type="button" className="icon" aria-label={t('usage.quotas.delete', { provider: quota.provider_id })} onClick={() => remove.mutate()}>
          ×
        </button>
        {editing && (
          <Dialog title={t('usage.quotas.edit', { provider: quota.provider_id })} onClose={() => setEditing(false)} wide>
            <QuotaForm quota={quota} presets={presets} onDone={() => setEditing(false)} />
          </Dialog>
        )}
      </td>
    </tr>
  );
}

function Utilization() {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const util = useQuery({ queryKey: ['quota-utilization'], queryFn: usageApi.utilization });
  if (!util.data?.length) return null;
  return (
    <section aria-labelledby="utilization-title">
      <h2 id="utilization-title">{t('usage.quotas.utilization')}</h2>
      <table className="table" aria-labelledby="utilization-title">
        <thead>
          <tr>
            <th scope="col">{t('usage.quotas.provider')}</th>
            <th scope="col" className="num">{t('usage.quotas.daily')}</th>
            <th scope="col" className="num">{t('usage.quotas.monthly')}</th>
            <th scope="col" className="num">{t('usage.quotas.monthlyCost')}</th>
            <th scope="col" className="num">{t('usage.quotas.overall')}</th>
            <th scope="col">{t('usage.quotas.capacity')}</th>
            <th scope="col">{t('usage.quotas.source')}</th>
          </tr>
        </thead>
        <tbody>
          {util.data.map((u) => (
            <tr key={u.provider_id}>
              <th scope="row">{u.provider_id}</th>
              <td className="num">
                {tokens(u.daily_tokens_used, lang)}
                {u.daily_token_limit !== null && ` / ${tokens(u.daily_token_limit, lang)}`}
              </td>
              <td className="num">
                {tokens(u.monthly_tokens_used, lang)}
                {u.monthly_token_limit !== null && ` / ${tokens(u.monthly_token_limit, lang)}`}
              </td>
              <td className="num">
                {usd(u.monthly_cost_used, lang)}
                {u.monthly_cost_limit_usd !== null && ` / ${usd(u.monthly_cost_limit_usd, lang)}`}
              </td>
              <td className="num">{percent(u.overall_utilization, lang)}</td>
              <td className={u.has_capacity ? '' : 'warning'}>{u.has_capacity ? t('usage.quotas.hasCapacity') : t('usage.quotas.noCapacity')}</td>
              <td>{u.data_source}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

function Probes() {
  const { t, i18n } = useTranslation();
  const probe = useMutation({ mutationFn: () => usageApi.probe() });
  const scan = useMutation({ mutationFn: usageApi.scan });
  return (
    <section aria-labelledby="probes-title">
      <h2 id="probes-title">{t('usage.quotas.probes')}</h2>
      <div className="panel-actions">
        <button type="button" disabled={probe.isPending} onClick={() => probe.mutate()}>
          {t('usage.quotas.probe')}
        </button>
        <button type="button" disabled={scan.isPending} onClick={() => scan.mutate()}>
          {t('usage.quotas.scan')}
        </button>
      </div>
      {(probe.error || scan.error) && (
        <p className="form-error" role="alert">
          {errorText(probe.error ?? scan.error)}
        </p>
      )}
      {probe.data && (
        <ul className="plain-list" aria-label={t('usage.quotas.probes')}>
          {probe.data.map((p) => (
            <li key={p.provider_id}>
              <strong>{p.provider_id}</strong>:{' '}
              {p.success ? (
                <>
                  {p.utilization_pct !== null && percent(p.utilization_pct / 100, i18n.language)}{' '}
                  {p.reset_at && <span className="hint">{t('usage.quotas.resetsAt', { when: formatTime(p.reset_at, i18n.language) })}</span>}
                </>
              ) : (
                <span className="hint">{t('usage.quotas.probeFailed', { error: p.error ?? '' })}</span>
              )}
            </li>
          ))}
        </ul>
      )}
      {scan.data && (
        <table className="table" aria-label={t('usage.quotas.scanned')}>
          <thead>
            <tr>
              <th scope="col">{t('usage.quotas.cli')}</th>
              <th scope="col">{t('usage.quotas.provider')}</th>
              <th scope="col">{t('usage.quotas.installed')}</th>
              <th scope="col">{t('usage.quotas.version')}</th>
              <th scope="col">{t('usage.quotas.login')}</th>
              <th scope="col">{t('usage.quotas.suggested')}</th>
            </tr>
          </thead>
          <tbody>
            {scan.data.map((c) => (
              <tr key={c.cli_name}>
                <th scope="row">{c.cli_name}</th>
                <td>{c.provider_id}</td>
                <td>{c.installed ? t('usage.quotas.installed') : t('usage.quotas.notInstalled')}</td>
                <td>{c.version ?? ''}</td>
                <td>{c.login_status}</td>
                <td>{c.suggested_plan_tier ?? ''}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

function Routing() {
  const { t, i18n } = useTranslation();
  const routing = useQuery({ queryKey: ['quota-routing'], queryFn: usageApi.routing });
  return (
    <section aria-labelledby="routing-title">
      <h2 id="routing-title">{t('usage.quotas.routing')}</h2>
      {routing.data?.length === 0 && <p className="hint">{t('usage.quotas.noRouting')}</p>}
      <ul className="plain-list">
        {routing.data?.map((r) => (
          <li key={r.id}>
            {formatTime(r.created_at, i18n.language)} · {t('usage.quotas.complexity')} {r.complexity_level} ({r.complexity_score.toFixed(2)}) ·{' '}
            {t('usage.quotas.selected')} <strong>{r.selected_provider_id}</strong> {r.selected_model ?? ''}
            {r.fallback_used && <span className="warning"> {t('usage.quotas.fallbackUsed', { reason: r.fallback_reason ?? '' })}</span>}
          </li>
        ))}
      </ul>
    </section>
  );
}

export function QuotasPage() {
  const { t } = useTranslation();
  const quotas = useQuery({ queryKey: ['quotas'], queryFn: usageApi.quotas });
  const presets = useQuery({ queryKey: ['quota-presets'], queryFn: usageApi.presets, staleTime: Infinity });
  const [adding, setAdding] = useState(false);
  return (
    <>
      <section aria-labelledby="quotas-title">
        <header className="section-header">
          <h2 id="quotas-title">{t('usage.quotas.title')}</h2>
          <button type="button" onClick={() => setAdding(true)}>
            {t('usage.quotas.add')}
          </button>
        </header>
        {quotas.data?.length === 0 && <p className="hint">{t('usage.quotas.empty')}</p>}
        {!!quotas.data?.length && (
          <table className="table" aria-labelledby="quotas-title">
            <thead>
              <tr>
                <th scope="col">{t('usage.quotas.provider')}</th>
                <th scope="col">{t('usage.quotas.tier')}</th>
                <th scope="col">{t('usage.quotas.billing')}</th>
                <th scope="col" className="num">{t('usage.quotas.daily')}</th>
                <th scope="col" className="num">{t('usage.quotas.monthly')}</th>
                <th scope="col" className="num">{t('usage.quotas.monthlyCost')}</th>
                <th scope="col" className="num">{t('usage.quotas.priority')}</th>
                <th scope="col">{t('usage.quotas.enabled')}</th>
                <th scope="col">
                  <span className="visually-hidden">{t('assistant.memories.actions')}</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {quotas.data.map((q) => (
                <QuotaRow key={q.id} quota={q} presets={presets.data ?? []} />
              ))}
            </tbody>
          </table>
        )}
      </section>
      <Utilization />
      <Probes />
      <Routing />
      {adding && (
        <Dialog title={t('usage.quotas.add')} onClose={() => setAdding(false)} wide>
          <QuotaForm presets={presets.data ?? []} onDone={() => setAdding(false)} />
        </Dialog>
      )}
    </>
  );
}
