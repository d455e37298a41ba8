// The knowledge graph of a repository: how much is summarized, its modules
// and files with their summaries, a keyword search, and a build through a
// chat-completions service whose settings are entered here for that build.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { knowledgeApi, type LlmConfig } from '../../api/knowledge';
import { queryClient } from '../../api/queryClient';
import { ConfirmDialog } from '../../components/Dialog';
import { errorText, notify, notifyError } from '../../components/toast';

function words(json: string): string {
  try {
    const value = JSON.parse(json) as unknown;
    return Array.isArray(value) ? value.join(', ') : '';
  } catch {
    return '';
  }
}

export function KnowledgeGraph({ workspaceDir }: { workspaceDir: string }) {
  const { t } = useTranslation();
  const status = useQuery({ queryKey: ['kg-status', workspaceDir], queryFn: () => knowledgeApi.kgStatus(workspaceDir) });
  const modules = useQuery({ queryKey: ['kg-modules', workspaceDir], queryFn: () => knowledgeApi.kgModules(workspaceDir) });
  const files = useQuery({ queryKey: ['kg-files', workspaceDir], queryFn: () => knowledgeApi.kgFiles(workspaceDir) });
  const [q, setQ] = useState('');
  const search = useMutation({ mutationFn: () => knowledgeApi.kgSearch(workspaceDir, q.trim()) });
  const [clearing, setClearing] = useState(false);
  const refresh = () => {
    for (const key of ['kg-status', 'kg-modules', 'kg-files']) void queryClient.invalidateQueries({ queryKey: [key, workspaceDir] });
  };
  const clear = useMutation({
    mutationFn: () => knowledgeApi.kgClear(workspaceDir),
    onSuccess: () => (setClearing(false), refresh(), notify(t('knowledge.kgCleared'))),
    onError: notifyError,
  });
  const s = status.data;
  return (
    <section className="ks-panel" aria-labelledby="kg-title">
      <h3 id="kg-title">{t('knowledge.kg')}</h3>
      {s && (
        <p>
          {t('knowledge.kgCounts', { files: s.file_summaries_count, modules: s.module_summaries_count, keywords: s.keywords_count })}
          {s.last_updated && <span className="hint"> {t('knowledge.kgUpdated', { when: s.last_updated })}</span>}
        </p>
      )}
      <KgBuild workspaceDir={workspaceDir} onBuilt={refresh} />
      <form
        className="ks-toolbar"
        role="search"
        aria-label={t('knowledge.kgSearch')}
        onSubmit={(e) => {
          e.preventDefault();
          if (q.trim()) search.mutate();
        }}
      >
        <label className="ks-field">
          {t('knowledge.keyword')}
          <input type="search" value={q} onChange={(e) => setQ(e.target.value)} />
        </label>
        <button type="submit">{t('knowledge.search')}</button>
      </form>
      {search.error && <p role="alert" className="form-error">{errorText(search.error)}</p>}
      {search.data && <KgHits hits={search.data} />}
      <h4>{t('knowledge.modules')}</h4>
      {modules.data?.length === 0 && <p className="hint">{t('knowledge.noModules')}</p>}
      <ul className="plain-list">
        {modules.data?.map((m) => (
          <li key={m.module_id}>
            <details>
              <summary>{m.module_id}</summary>
              <p className="ks-text">{m.summary}</p>
              {words(m.keywords) && <p className="hint">{words(m.keywords)}</p>}
              {m.api_summary && <p className="ks-text">{m.api_summary}</p>}
              {m.dependency_summary && <p className="ks-text">{m.dependency_summary}</p>}
            </details>
          </li>
        ))}
      </ul>
      <h4>{t('knowledge.files')}</h4>
      {files.data?.length === 0 && <p className="hint">{t('knowledge.noFiles')}</p>}
      <ul className="plain-list">
        {files.data?.map((f) => (
          <li key={f.file_path}>
            <details>
              <summary>
                {f.file_path} <span className="hint">{f.role}</span>
              </summary>
              <p className="ks-text">{f.summary}</p>
            </details>
          </li>
        ))}
      </ul>
      <div className="danger-zone">
        <button type="button" className="danger" onClick={() => setClearing(true)}>
          {t('knowledge.kgClear')}
        </button>
      </div>
      {clearing && (
        <ConfirmDialog
          title={t('knowledge.kgClear')}
          text={t('knowledge.kgClearText')}
          onConfirm={() => clear.mutate()}
          onClose={() => setClearing(false)}
        />
      )}
    </section>
  );
}

function KgHits({ hits }: { hits: Record<string, unknown> }) {
  const { t } = useTranslation();
  const list = (key: string) => (Array.isArray(hits[key]) ? (hits[key] as unknown[]) : []);
  const name = (v: unknown) =>
    typeof v === 'string' ? v : typeof v === 'object' && v ? String((v as Record<string, unknown>).module_id ?? (v as Record<string, unknown>).file_path ?? JSON.stringify(v)) : String(v);
  const modules = list('matched_modules');
  const files = list('matched_files');
  return (
    <div className="ks-subpanel">
      {modules.length + files.length === 0 && <p className="hint">{t('knowledge.noResults')}</p>}
      <ul className="plain-list">
        {[...modules, ...files].map((v, i) => (
          <li key={i}>{name(v)}</li>
        ))}
      </ul>
    </div>
  );
}

const defaults: LlmConfig = { provider: 'openai', model: '', base_url: '', api_key: '', max_tokens: 500, temperature: 0.3 };

function KgBuild({ workspaceDir, onBuilt }: { workspaceDir: string; onBuilt: () => void }) {
  const { t } = useTranslation();
  const [config, setConfig] = useState<LlmConfig>(defaults);
  const set = (patch: Partial<LlmConfig>) => setConfig((c) => ({ ...c, ...patch }));
  const build = useMutation({
    mutationFn: () => knowledgeApi.kgBuild(workspaceDir, config),
    onSuccess: (r) => {
      onBuilt();
      const errors = Array.isArray(r.errors) ? r.errors.length : 0;
      notify(t('knowledge.kgBuilt', { files: Number(r.files_summarized ?? 0), modules: Number(r.modules_summarized ?? 0), errors }));
    },
  });
  return (
    <details className="ks-subpanel">
      <summary>{t('knowledge.kgBuild')}</summary>
      <form
        className="form"
        aria-label={t('knowledge.kgBuild')}
        onSubmit={(e) => {
          e.preventDefault();
          build.mutate();
        }}
      >
        <div className="form-row">
          <label>
            {t('knowledge.llmProvider')}
            <input value={config.provider} onChange={(e) => set({ provider: e.target.value })} />
          </label>
          <label>
            {t('knowledge.llmModel')}
            <input value={config.model} onChange={(e) => set({ model: e.target.value })} />
          </label>
          <label>
            {t('knowledge.llmBaseUrl')}
            <input value={config.base_url} onChange={(e) => set({ base_url: e.target.value })} />
          </label>
        </div>
        <div className="form-row">
          <label>
            {t('knowledge.llmKey')}
            <input type="password" autoComplete="off" value={config.api_key} onChange={(e) => set({ api_key: e.target.value })} />
          </label>
          <label>
            {t('knowledge.llmMaxTokens')}
            <input type="number" min={1} value={config.max_tokens} onChange={(e) => set({ max_tokens: Number(e.target.value) })} />
          </label>
          <label>
            {t('knowledge.llmTemperature')}
            <input type="number" min={0} max={2} step={0.1} value={config.temperature} onChange={(e) => set({ temperature: Number(e.target.value) })} />
          </label>
        </div>
        <p className="hint">{t('knowledge.llmKeyHint')}</p>
        {build.error && <p role="alert" className="form-error">{errorText(build.error)}</p>}
        <button type="submit" className="primary" disabled={build.isPending}>
          {build.isPending ? t('knowledge.kgBuilding') : t('knowledge.kgBuildStart')}
        </button>
      </form>
    </details>
  );
}
