// The MCP server registry: synced and searched, servers installed for an
// agent with their credential (entered, never shown back), switched on or
// off, and their call statistics.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { skillsApi, type McpInstalled, type McpServer } from '../../api/skills';
import { queryClient } from '../../api/queryClient';
import { errorText, notify } from '../../components/toast';
import '../knowledge/knowledge.css';

const agents = ['CLAUDE_CODE', 'CODEX', 'GEMINI', 'OPENCODE', 'CURSOR_AGENT', 'QWEN_CODE', 'COPILOT', 'DROID', 'AMP'];

export default function McpPage() {
  const { t } = useTranslation();
  const [text, setText] = useState('');
  const [searched, setSearched] = useState('');
  const [address, setAddress] = useState('');
  const registry = useQuery({ queryKey: ['mcp-registry', searched], queryFn: () => skillsApi.mcpRegistry(searched) });
  const installed = useQuery({ queryKey: ['mcp-installed'], queryFn: skillsApi.mcpInstalled });
  const sync = useMutation({
    mutationFn: () => skillsApi.syncMcpRegistry(address.trim() || undefined),
    onSuccess: (r) => {
      void queryClient.invalidateQueries({ queryKey: ['mcp-registry'] });
      notify(r.was_modified ? t('skills.synced', { count: r.synced_count }) : t('skills.syncUnchanged'));
    },
  });
  const byId = new Map((installed.data ?? []).map((s) => [s.server_id, s]));
  return (
    <section className="page page-wide" aria-labelledby="mcp-title">
      <h2 id="mcp-title">{t('skills.mcp')}</h2>
      <form
        className="ks-toolbar"
        aria-label={t('skills.syncRegistry')}
        onSubmit={(e) => {
          e.preventDefault();
          sync.mutate();
        }}
      >
        <label className="ks-field">
          {t('skills.registryAddress')}
          <input value={address} onChange={(e) => setAddress(e.target.value)} placeholder="https://" />
        </label>
        <button type="submit" disabled={sync.isPending}>
          {sync.isPending ? t('skills.syncing') : t('skills.syncRegistry')}
        </button>
      </form>
      {sync.error && <p role="alert" className="form-error">{errorText(sync.error)}</p>}
      <form
        className="ks-toolbar"
        role="search"
        aria-label={t('skills.searchRegistry')}
        onSubmit={(e) => {
          e.preventDefault();
          setSearched(text.trim());
        }}
      >
        <label className="ks-field">
          {t('skills.searchFor')}
          <input type="search" value={text} onChange={(e) => setText(e.target.value)} />
        </label>
        <button type="submit">{t('knowledge.search')}</button>
      </form>
      {registry.error && <p role="alert" className="form-error">{errorText(registry.error)}</p>}
      {registry.data?.length === 0 && <p className="hint">{t('skills.registryEmpty')}</p>}
      <ul className="plain-list" aria-label={t('skills.mcpServers')}>
        {registry.data?.map((s) => (
          <ServerItem key={s.server_id} server={s} installed={byId.get(s.server_id)} />
        ))}
      </ul>
    </section>
  );
}

function ServerItem({ server, installed }: { server: McpServer; installed?: McpInstalled }) {
  const { t } = useTranslation();
  const [agent, setAgent] = useState('CLAUDE_CODE');
  const [credential, setCredential] = useState('');
  const refresh = () => void queryClient.invalidateQueries({ queryKey: ['mcp-installed'] });
  const install = useMutation({ mutationFn: () => skillsApi.installMcp(server.server_id, agent), onSuccess: refresh });
  const uninstall = useMutation({ mutationFn: () => skillsApi.uninstallMcp(server.server_id), onSuccess: refresh });
  const enable = useMutation({ mutationFn: (on: boolean) => skillsApi.setMcpEnabled(server.server_id, on), onSuccess: refresh });
  const store = useMutation({
    mutationFn: () => skillsApi.setMcpCredential(server.server_id, credential),
    onSuccess: () => (setCredential(''), refresh()),
  });
  const error = install.error ?? uninstall.error ?? enable.error ?? store.error;
  return (
    <li className="ks-card" aria-label={server.name}>
      <div className="ks-head">
        <strong>{server.name}</strong>
        {server.category && <span className="badge">{server.category}</span>}
        {server.requires_credential && <span className="hint">{t('skills.needsCredential')}</span>}
        <span className="ks-spacer" />
        {installed ? (
          <>
            <label className="ks-check">
              <input type="checkbox" checked={installed.enabled} onChange={(e) => enable.mutate(e.target.checked)} />
              {t('skills.enabled')}
            </label>
            <button type="button" className="danger" onClick={() => uninstall.mutate()}>
              {t('skills.uninstall')}
            </button>
          </>
        ) : (
          <>
            <label className="ks-field">
              {t('skills.forAgent')}
              <select value={agent} onChange={(e) => setAgent(e.target.value)}>
                {agents.map((a) => (
                  <option key={a}>{a}</option>
                ))}
              </select>
            </label>
            <button type="button" className="primary" onClick={() => install.mutate()} disabled={install.isPending}>
              {install.isPending ? t('skills.installing') : t('skills.install')}
            </button>
          </>
        )}
      </div>
      {server.description && <p className="ks-text">{server.description}</p>}
      {installed && (
        <>
          <p className="hint">
            {t('skills.mcpStats', {
              calls: installed.total_calls,
              ok: installed.success_calls,
              latency: Math.round(installed.avg_latency_ms),
              quality: Math.round(installed.quality_score * 100),
            })}
            {installed.last_error && ` — ${installed.last_error}`}
          </p>
          <form
            className="form-row"
            aria-label={t('skills.credentialOf', { name: server.name })}
            onSubmit={(e) => {
              e.preventDefault();
              if (credential) store.mutate();
            }}
          >
            <span>{installed.has_credential ? t('skills.credentialStored') : t('skills.noCredential')}</span>
            <label className="ks-field">
              {t('skills.credential')}
              <input type="password" autoComplete="off" value={credential} onChange={(e) => setCredential(e.target.value)} />
            </label>
            <button type="submit">{t('skills.storeCredential')}</button>
          </form>
        </>
      )}
      {error && <p role="alert" className="form-error">{errorText(error)}</p>}
    </li>
  );
}
