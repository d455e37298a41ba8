// A monitor's settings: what it watches (the skill tool "scan_<type>" does
// the watching), that tool's configuration, and the rules that give each
// found item its severity.
import { useMutation } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { MonitorForm, SignalMonitor } from '../../api/signals';
import { errorText } from '../../components/toast';

interface Rule {
  pattern: string;
  field: string;
  severity: string;
}

const severities = ['info', 'low', 'medium', 'high', 'critical'];
const fields = ['title', 'body', 'event_type', 'source_ref'];

function rulesOf(json: string | undefined): Rule[] {
  try {
    const parsed = JSON.parse(json ?? '{}') as { rules?: Rule[] };
    return Array.isArray(parsed.rules) ? parsed.rules : [];
  } catch {
    return [];
  }
}

export function MonitorEditor(props: {
  label: string;
  initial?: SignalMonitor;
  save: (form: MonitorForm) => Promise<unknown>;
  onDone: () => void;
}) {
  const { t } = useTranslation();
  const i = props.initial;
  const [name, setName] = useState(i?.name ?? '');
  const [type, setType] = useState(i?.monitor_type ?? '');
  const [config, setConfig] = useState(i?.config_json ?? '{}');
  const [rules, setRules] = useState<Rule[]>(rulesOf(i?.classification_rules_json));
  const [autoPlan, setAutoPlan] = useState(i?.auto_plan ?? false);
  const [autoExecute, setAutoExecute] = useState(i?.auto_execute ?? false);
  const [enabled, setEnabled] = useState(i?.enabled ?? true);
  const save = useMutation({
    mutationFn: () => {
      try {
        JSON.parse(config);
      } catch {
        throw new Error(t('signals.badConfig'));
      }
      return props.save({
        name: name.trim(),
        monitor_type: type.trim(),
        config_json: config,
        classification_rules_json: JSON.stringify({ rules: rules.filter((r) => r.pattern.trim()) }),
        auto_plan: autoPlan,
        auto_execute: autoExecute,
        enabled,
      });
    },
    onSuccess: () => {
      if (!i) {
        setName('');
        setType('');
        setConfig('{}');
        setRules([]);
      }
      props.onDone();
    },
  });
  const setRule = (k: number, patch: Partial<Rule>) => setRules(rules.map((r, j) => (j === k ? { ...r, ...patch } : r)));
  return (
    <form
      className="form"
      aria-label={props.label}
      onSubmit={(e) => {
        e.preventDefault();
        if (name.trim() && type.trim()) save.mutate();
      }}
    >
      <div className="form-row">
        <label>
          {t('signals.name')}
          <input required value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <label>
          {t('signals.type')}
          <input required value={type} onChange={(e) => setType(e.target.value)} />
        </label>
      </div>
      <label>
        {t('signals.config')}
        <textarea rows={3} spellCheck={false} value={config} onChange={(e) => setConfig(e.target.value)} />
      </label>
      <fieldset className="ks-rules">
        <legend>{t('signals.rules')}</legend>
        {rules.map((r, k) => (
          <div className="form-row" key={k}>
            <label>
              {t('signals.rulePattern', { n: k + 1 })}
              <input value={r.pattern} onChange={(e) => setRule(k, { pattern: e.target.value })} />
            </label>
            <label>
              {t('signals.ruleField', { n: k + 1 })}
              <select value={r.field} onChange={(e) => setRule(k, { field: e.target.value })}>
                {fields.map((f) => (
                  <option key={f}>{f}</option>
                ))}
              </select>
            </label>
            <label>
              {t('signals.ruleSeverity', { n: k + 1 })}
              <select value={r.severity} onChange={(e) => setRule(k, { severity: e.target.value })}>
                {severities.map((s) => (
                  <option key={s}>{s}</option>
                ))}
              </select>
            </label>
            <button type="button" onClick={() => setRules(rules.filter((_, j) => j !== k))}>
              {t('signals.removeRule', { n: k + 1 })}
            </button>
          </div>
        ))}
        <button type="button" onClick={() => setRules([...rules, { pattern: '', field: 'title', severity: 'high' }])}>
          {t('signals.addRule')}
        </button>
      </fieldset>
      <div className="form-row">
        <label className="ks-check">
          <input type="checkbox" checked={enabled} onChange={(e) => setEnabled(e.target.checked)} />
          {t('signals.enabled')}
        </label>
        <label className="ks-check">
          <input type="checkbox" checked={autoPlan} onChange={(e) => setAutoPlan(e.target.checked)} />
          {t('signals.autoPlan')}
        </label>
        <label className="ks-check">
          <input type="checkbox" checked={autoExecute} onChange={(e) => setAutoExecute(e.target.checked)} />
          {t('signals.autoExecute')}
        </label>
      </div>
      {save.error && (
        <p role="alert" className="form-error">
          {errorText(save.error)}
        </p>
      )}
      <div>
        <button type="submit" className="primary" disabled={save.isPending}>
          {i ? t('signals.save') : t('signals.create')}
        </button>
      </div>
    </form>
  );
}
