// An agent's MCP servers as its own configuration file holds them, in that
// agent's format: listed, added (by hand or from the ones the agent knows),
// changed and removed, then written back to the file.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useEffect, useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { queryClient } from '../../api/queryClient';
import { settingsApi } from '../../api/settings';
import { Loading } from '../../components/Loading';
import { errorText, notify } from '../../components/toast';

export function McpServers({ agent }: { agent: string }) {
  const { t } = useTranslation();
  const id = useId();
  const key = ['mcp-config', agent];
  const mcp = useQuery({ queryKey: key, queryFn: () => settingsApi.mcpServers(agent), retry: false });
  const [text, setText] = useState<string | null>(null);
  const [name, setName] = useState('');
  const [config, setConfig] = useState('');
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    setText(null);
    setError(null);
  }, [agent]);
  const save = useMutation({
    mutationFn: (servers: Record<string, unknown>) => settingsApi.saveMcpServers(agent, servers),
    onSuccess: (message) => {
      notify(message);
      setText(null);
      setError(null);
      void queryClient.invalidateQueries({ queryKey: key });
    },
    onError: (e) => setError(errorText(e)),
  });
  const m = (k: string, values: Record<string, string> = {}) => t(`settings.mcp.${k}`, values);
  if (mcp.isError) return <p className="hint">{errorText(mcp.error)}</p>;
  if (!mcp.data) return <Loading />;
  const servers = mcp.data.mcp_config.servers ?? {};
  const shown = text ?? JSON.stringify(servers, null, 2);
  const preconfigured = Object.keys(mcp.data.mcp_config.preconfigured ?? {});
  const parsed = (): Record<string, unknown> | null => {
    try {
      const value = JSON.parse(shown) as unknown;
      if (value && typeof value === 'object' && !Array.isArray(value)) return value as Record<string, unknown>;
    } catch {
      /* said below */
    }
    setError(m('notObject'));
    return null;
  };

  return (
    <section className="settings-card" aria-labelledby={`${id}-h`}>
      <h3 id={`${id}-h`}>{m('title', { agent })}</h3>
      <p className="hint">{m('file', { path: mcp.data.config_path })}</p>
      <ul className="plain-list">
        {Object.keys(servers).map((s) => (
          <li key={s} className="field-inline">
            <code>{s}</code>
            <button
              type="button"
              className="icon"
              aria-label={m('remove', { name: s })}
              onClick={() => {
                const next = { ...servers };
                delete next[s];
                save.mutate(next);
              }}
            >
              ×
            </button>
          </li>
        ))}
      </ul>
      {Object.keys(servers).length === 0 && <p className="hint">{m('none')}</p>}

      <form
        className="form"
        aria-label={m('add')}
        onSubmit={(e) => {
          e.preventDefault();
          if (!name.trim()) return setError(m('nameRequired'));
          let value: unknown;
          try {
            value = JSON.parse(config);
          } catch {
            return setError(m('configNotJson'));
          }
          save.mutate({ ...servers, [name.trim()]: value });
          setName('');
          setConfig('');
        }}
      >
        <div className="form-row">
          <label>
            {m('name')}
            <input value={name} onChange={(e) => setName(e.target.value)} />
          </label>
          {preconfigured.length > 0 && (
            <label>
              {m('known')}
              <select
                value=""
                onChange={(e) => {
                  const pick = e.target.value;
                  if (!pick) return;
                  setName(pick);
                  setConfig(JSON.stringify(mcp.data.mcp_config.preconfigured[pick], null, 2));
                }}
              >
                <option value="">{m('pickKnown')}</option>
                {preconfigured.map((p) => (
                  <option key={p} value={p}>
                    {p}
                  </option>
                ))}
              </select>
            </label>
          )}
        </div>
        <label>
          {m('config')}
          <textarea
            className="code-editor"
            rows={5}
            spellCheck={false}
            value={config}
            placeholder={m('configPlaceholder')}
            onChange={(e) => setConfig(e.target.value)}
          />
        </label>
        <button type="submit" disabled={save.isPending}>
          {m('add')}
        </button>
      </form>

      <details>
        <summary>{m('editAll')}</summary>
        <label htmlFor={`${id}-all`} className="visually-hidden">
          {m('editAll')}
        </label>
        <textarea
          id={`${id}-all`}
          className="code-editor"
          rows={10}
          spellCheck={false}
          value={shown}
          onChange={(e) => setText(e.target.value)}
        />
        <button
          type="button"
          disabled={text === null || save.isPending}
          onClick={() => {
            const value = parsed();
            if (value) save.mutate(value);
          }}
        >
          {m('saveAll')}
        </button>
      </details>
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
