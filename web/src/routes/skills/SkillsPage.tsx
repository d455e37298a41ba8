// Skills: the plugins the skill host loaded with their diagnostics, each one
// switched on or off, the providers and their keys, the workspaces whose
// plugins may load, skill search and creating a skill.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router-dom';
import { skillsApi, type PluginRecord } from '../../api/skills';
import { queryClient } from '../../api/queryClient';
import { Loading } from '../../components/Loading';
import { errorText, notify, notifyError } from '../../components/toast';
import { CreateSkill } from './CreateSkill';
import { Providers } from './Providers';
import { SkillSearch } from './SkillSearch';
import { WorkspaceConsent } from './WorkspaceConsent';
import { EnableButton } from './EnableButton';
import '../knowledge/knowledge.css';

export default function SkillsPage() {
  const { t } = useTranslation();
  const registry = useQuery({ queryKey: ['skill-plugins'], queryFn: skillsApi.plugins });
  const [creating, setCreating] = useState(false);
  const reload = useMutation({
    mutationFn: () => skillsApi.reload(),
    onSuccess: () => (void queryClient.invalidateQueries({ queryKey: ['skill-plugins'] }), notify(t('skills.reloaded'))),
    onError: notifyError,
  });
  const plugins = registry.data?.plugins ?? [];
  const diagnostics = registry.data?.diagnostics ?? [];
  return (
    <section className="page page-wide" aria-labelledby="skills-title">
      <h2 id="skills-title">{t('skills.title')}</h2>
      <div className="ks-toolbar">
        <button type="button" onClick={() => reload.mutate()} disabled={reload.isPending}>
          {t('skills.reload')}
        </button>
        <button type="button" className="primary" onClick={() => setCreating(true)}>
          {t('skills.create')}
        </button>
        <Link to="/marketplace">{t('skills.navMarketplace')}</Link>
        <Link to="/mcp">{t('skills.navMcp')}</Link>
      </div>
      <section className="ks-panel" aria-labelledby="plugins-title">
        <h3 id="plugins-title">{t('skills.installed')}</h3>
        {registry.isPending && <Loading />}
        {registry.error && <p role="alert" className="form-error">{errorText(registry.error)}</p>}
        {registry.data && plugins.length === 0 && <p className="hint">{t('skills.none')}</p>}
        <ul className="plain-list" aria-label={t('skills.installed')}>
          {plugins.map((p) => (
            <PluginItem key={p.id} plugin={p} />
          ))}
        </ul>
        {diagnostics.length > 0 && (
          <>
            <h4>{t('skills.diagnostics')}</h4>
            <ul className="plain-list" aria-label={t('skills.diagnostics')}>
              {diagnostics.map((d, i) => (
                <li key={i}>
                  <span className={d.level === 'error' ? 'badge badge-failed' : 'badge'}>{d.level}</span>{' '}
                  {d.plugin_id && <strong>{d.plugin_id}: </strong>}
                  {d.message}
                  {d.source && <span className="hint"> ({d.source})</span>}
                </li>
              ))}
            </ul>
          </>
        )}
      </section>
      <Providers />
      <WorkspaceConsent />
      <SkillSearch />
      {creating && <CreateSkill onClose={() => setCreating(false)} />}
    </section>
  );
}

function PluginItem({ plugin }: { plugin: PluginRecord }) {
  const { t } = useTranslation();
  return (
    <li className="ks-card">
      <div className="ks-head">
        {plugin.has_ui && (
          <img
            className="skill-icon"
            src={skillsApi.iconAddress(plugin.id)}
            alt=""
            width={20}
            height={20}
            onError={(e) => (e.currentTarget.hidden = true)}
          />
        )}
        <Link to={`/skills/${encodeURIComponent(plugin.id)}`}>
          <strong>{plugin.name}</strong>
        </Link>
        {plugin.version && <span className="hint">{plugin.version}</span>}
        <span className={plugin.error ? 'badge badge-failed' : 'badge'}>{plugin.status}</span>
        {plugin.origin && <span className="hint">{t('skills.origin', { origin: plugin.origin })}</span>}
        <span className="ks-spacer" />
        <EnableButton id={plugin.id} name={plugin.name} enabled={plugin.enabled} />
      </div>
      {plugin.description && <p className="ks-text">{plugin.description}</p>}
      {plugin.error && <p className="form-error">{plugin.error}</p>}
      {!!plugin.tool_names?.length && <p className="hint">{t('skills.tools', { names: plugin.tool_names.join(', ') })}</p>}
      {!!plugin.hook_names?.length && <p className="hint">{t('skills.hooks', { names: plugin.hook_names.join(', ') })}</p>}
    </li>
  );
}
