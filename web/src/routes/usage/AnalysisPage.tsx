// Where tokens go: the usage analysis of a period (complexity levels, waste
// patterns, proposed budget adjustments) and the weekly report.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { usageApi, type Analysis } from '../../api/usage';
import { formatTime } from '../../components/time';
import { isoDay, periodBounds } from './days';
import { percent, tokens, usd } from './format';

function AnalysisView({ analysis, idPrefix }: { analysis: Analysis; idPrefix: string }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  return (
    <>
      <dl className="figures">
        <div>
          <dt>{t('usage.analysis.records')}</dt>
          <dd>{analysis.total_records}</dd>
        </div>
        <div>
          <dt>{t('usage.analysis.cost')}</dt>
          <dd>{usd(analysis.total_cost_usd, lang)}</dd>
        </div>
        <div>
          <dt>{t('usage.analysis.efficiency')}</dt>
          <dd>{percent(analysis.thinking_efficiency, lang)}</dd>
        </div>
      </dl>
      {analysis.complexity_stats.length > 0 && (
        <table className="table" aria-label={t('usage.analysis.complexity')}>
          <thead>
            <tr>
              <th scope="col">{t('usage.analysis.level')}</th>
              <th scope="col" className="num">{t('usage.analysis.samples')}</th>
              <th scope="col" className="num">{t('usage.analysis.average')}</th>
              <th scope="col" className="num">{t('usage.analysis.p50')}</th>
              <th scope="col" className="num">{t('usage.analysis.p90')}</th>
              <th scope="col" className="num">{t('usage.analysis.cost')}</th>
            </tr>
          </thead>
          <tbody>
            {analysis.complexity_stats.map((c) => (
              <tr key={c.level}>
                <th scope="row">{c.level}</th>
                <td className="num">{c.sample_count}</td>
                <td className="num">{tokens(Math.round(c.avg_total_tokens), lang)}</td>
                <td className="num">{tokens(Math.round(c.p50_total_tokens), lang)}</td>
                <td className="num">{tokens(Math.round(c.p90_total_tokens), lang)}</td>
                <td className="num">{usd(c.avg_cost_usd, lang)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <h3 id={`${idPrefix}-waste`}>{t('usage.analysis.waste')}</h3>
      {analysis.waste_patterns.length === 0 ? (
        <p className="hint">{t('usage.analysis.noWaste')}</p>
      ) : (
        <ul className="plain-list" aria-labelledby={`${idPrefix}-waste`}>
          {analysis.waste_patterns.map((w) => (
            <li key={w.pattern_type}>
              <strong>{w.description}</strong> — {t('usage.analysis.affected')}: {w.affected_records}, {t('usage.analysis.wasted')}:{' '}
              {usd(w.estimated_waste_usd, lang)}
              <div className="hint">{w.recommendation}</div>
            </li>
          ))}
        </ul>
      )}
      <h3 id={`${idPrefix}-adjust`}>{t('usage.analysis.adjustments')}</h3>
      {analysis.proposed_adjustments.length === 0 ? (
        <p className="hint">{t('usage.analysis.noAdjustments')}</p>
      ) : (
        <ul className="plain-list" aria-labelledby={`${idPrefix}-adjust`}>
          {analysis.proposed_adjustments.map((a) => (
            <li key={`${a.scope}:${a.field}`}>
              <code>{a.scope}</code> {a.field}: {a.old_value.toLocaleString(lang)} → {a.new_value.toLocaleString(lang)}
              <div className="hint">{a.rationale}</div>
            </li>
          ))}
        </ul>
      )}
    </>
  );
}

export function AnalysisPage() {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const [from, setFrom] = useState(isoDay(-6));
  const [to, setTo] = useState(isoDay());
  const bounds = periodBounds(from, to);
  const analysis = useQuery({ queryKey: ['token-analysis', bounds], queryFn: () => usageApi.analysis(bounds.from_date, bounds.to_date) });
  const weekly = useQuery({ queryKey: ['token-weekly', bounds], queryFn: () => usageApi.weekly(bounds.from_date, bounds.to_date) });
  const w = weekly.data;
  return (
    <>
      <form className="inline-form" aria-label={t('usage.analysis.period')} onSubmit={(e) => e.preventDefault()}>
        <label>
          {t('usage.filter.from')}
          <input type="date" value={from} max={to} onChange={(e) => e.target.value && setFrom(e.target.value)} />
        </label>
        <label>
          {t('usage.filter.to')}
          <input type="date" value={to} min={from} onChange={(e) => e.target.value && setTo(e.target.value)} />
        </label>
      </form>
      <section aria-labelledby="analysis-title">
        <h2 id="analysis-title">{t('usage.analysis.title')}</h2>
        {analysis.data && <AnalysisView analysis={analysis.data} idPrefix="analysis" />}
      </section>
      <section aria-labelledby="weekly-title">
        <h2 id="weekly-title">{t('usage.analysis.weekly')}</h2>
        {w && (
          <>
            <p className="hint">
              {formatTime(w.period_start, lang)} – {formatTime(w.period_end, lang)}
            </p>
            <dl className="figures">
              <div>
                <dt>{t('usage.figures.records')}</dt>
                <dd>{w.total_interactions}</dd>
              </div>
              <div>
                <dt>{t('usage.figures.total')}</dt>
                <dd>{tokens(w.total_tokens_used, lang)}</dd>
              </div>
              <div>
                <dt>{t('usage.figures.cost')}</dt>
                <dd>{usd(w.total_cost_usd, lang)}</dd>
              </div>
              <div>
                <dt>{t('usage.analysis.trendCost')}</dt>
                <dd>{percent(w.cost_trend_vs_last_week / 100, lang)}</dd>
              </div>
              <div>
                <dt>{t('usage.analysis.trendTokens')}</dt>
                <dd>{percent(w.token_trend_vs_last_week / 100, lang)}</dd>
              </div>
            </dl>
            {w.provider_breakdown.length > 0 && (
              <table className="table" aria-label={t('usage.analysis.providers')}>
                <thead>
                  <tr>
                    <th scope="col">{t('usage.quotas.provider')}</th>
                    <th scope="col" className="num">{t('usage.groups.tokens')}</th>
                    <th scope="col" className="num">{t('usage.groups.cost')}</th>
                    <th scope="col" className="num">{t('usage.analysis.share')}</th>
                  </tr>
                </thead>
                <tbody>
                  {w.provider_breakdown.map((p) => (
                    <tr key={p.provider_id}>
                      <th scope="row">{p.provider_id}</th>
                      <td className="num">{tokens(p.total_tokens, lang)}</td>
                      <td className="num">{usd(p.total_cost_usd, lang)}</td>
                      <td className="num">{percent(p.percentage_of_total / 100, lang)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
            <h3 id="recommendations-title">{t('usage.analysis.recommendations')}</h3>
            {w.recommendations.length === 0 ? (
              <p className="hint">{t('usage.analysis.noRecommendations')}</p>
            ) : (
              <ul className="plain-list" aria-labelledby="recommendations-title">
                {w.recommendations.map((r) => (
                  <li key={r.title}>
                    <span className="badge">{r.priority}</span> <strong>{r.title}</strong> — {r.description}
                  </li>
                ))}
              </ul>
            )}
            <p>{t('usage.analysis.savings', { amount: usd(w.estimated_total_savings_usd, lang) })}</p>
          </>
        )}
      </section>
    </>
  );
}
