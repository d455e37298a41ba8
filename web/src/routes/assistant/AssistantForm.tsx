// An assistant's settings: who it is, what it is for and which agent runs
// it. Responsibilities and capabilities are stored as JSON arrays of text;
// the form edits them one a line.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Assistant, AssistantForm as Form } from '../../api/assistant';
import { api } from '../../api/endpoints';
import { errorText } from '../../components/toast';

function lines(json: string): string {
  try {
    const value = JSON.parse(json) as unknown;
    if (!Array.isArray(value)) return '';
    return value
      .map((v) => (typeof v === 'string' ? v : typeof v === 'object' && v && 'name' in v ? String(v.name) : JSON.stringify(v)))
      .join('\n');
  } catch {
    return '';
  }
}

const toJson = (text: string) =>
  JSON.stringify(
    text
      .split('\n')
      .map((l) => l.trim())
      .filter(Boolean),
  );

export function useAgentNames(): string[] {
  const profiles = useQuery({ queryKey: ['profiles'], queryFn: api.profiles, staleTime: 60_000 });
  try {
    const parsed = JSON.parse(profiles.data?.content ?? '{}') as { executors?: Record<string, unknown> };
    return Object.keys(parsed.executors ?? {}).sort();
  } catch {
    return [];
  }
}

interface Props {
  assistant?: Assistant;
  busy: boolean;
  error: unknown;
  onSubmit: (form: Form) => void;
  onCancel?: () => void;
}

export function AssistantForm({ assistant, busy, error, onSubmit, onCancel }: Props) {
  const { t } = useTranslation();
  const agents = useAgentNames();
  const [name, setName] = useState(assistant?.name ?? '');
  const [goal, setGoal] = useState(assistant?.goal ?? '');
  const [persona, setPersona] = useState(assistant?.persona ?? '');
  const [responsibilities, setResponsibilities] = useState(lines(assistant?.responsibilities_json ?? '[]'));
  const [capabilities, setCapabilities] = useState(lines(assistant?.capabilities_json ?? '[]'));
  const [agent, setAgent] = useState(assistant?.executor_profile_id || 'CLAUDE_CODE');
  const [model, setModel] = useState(assistant?.llm_model ?? '');
  const [enabled, setEnabled] = useState(assistant?.enabled ?? true);
  const [missing, setMissing] = useState(false);
  const agentChoices = agents.includes(agent) ? agents : [agent, ...agents];

  return (
    <form
      className="form"
      onSubmit={(e) => {
        e.preventDefault();
        if (!name.trim()) return setMissing(true);
        onSubmit({
          name: name.trim(),
          goal,
          persona,
          responsibilities_json: toJson(responsibilities),
          capabilities_json: toJson(capabilities),
          executor_profile_id: agent,
          llm_model: model.trim(),
          enabled,
        });
      }}
    >
      <label>
        {t('assistant.form.name')}
        <input value={name} onChange={(e) => setName(e.target.value)} aria-invalid={missing && !name.trim()} />
      </label>
      <label>
        {t('assistant.form.goal')}
        <textarea rows={2} value={goal} onChange={(e) => setGoal(e.target.value)} />
      </label>
      <label>
        {t('assistant.form.persona')}
        <textarea rows={3} value={persona} onChange={(e) => setPersona(e.target.value)} />
      </label>
      <div className="form-row">
        <label className="grow">
          {t('assistant.form.responsibilities')}
          <textarea rows={3} value={responsibilities} onChange={(e) => setResponsibilities(e.target.value)} />
        </label>
        <label className="grow">
          {t('assistant.form.capabilities')}
          <textarea rows={3} value={capabilities} onChange={(e) => setCapabilities(e.target.value)} />
        </label>
      </div>
      <div className="form-row">
        <label>
          {t('assistant.form.agent')}
          <select value={agent} onChange={(e) => setAgent(e.target.value)}>
            {agentChoices.map((a) => (
              <option key={a} value={a}>
                {a}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('assistant.form.model')}
          <input value={model} onChange={(e) => setModel(e.target.value)} />
        </label>
        <label className="check">
          <input type="checkbox" checked={enabled} onChange={(e) => setEnabled(e.target.checked)} />
          {t('assistant.form.enabled')}
        </label>
      </div>
      {(missing && !name.trim()) || error ? (
        <p className="form-error" role="alert">
          {missing && !name.trim() ? t('assistant.form.nameRequired') : errorText(error)}
        </p>
      ) : null}
      <div className="dialog-actions">
        {onCancel && (
          <button type="button" onClick={onCancel}>
            {t('assistant.form.cancel')}
          </button>
        )}
        <button type="submit" className="primary" disabled={busy}>
          {assistant ? t('assistant.form.save') : t('assistant.form.create')}
        </button>
      </div>
    </form>
  );
}
