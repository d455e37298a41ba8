// One skill: whether it is on and what it needs, its configuration, its
// accounts, its stored values, its own page, and its publication.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useParams } from 'react-router-dom';
import { skillsApi } from '../../api/skills';
import { queryClient } from '../../api/queryClient';
import { Loading } from '../../components/Loading';
import { errorText, notify } from '../../components/toast';
import { EnableButton } from './EnableButton';
import { Publishing } from './Publishing';
import { SkillAccounts } from './SkillAccounts';
import { SkillFrame } from './SkillFrame';
import { SkillStorage } from './SkillStorage';
import { ForgetSkillSettings, SkillDataLine, SkillPersonalization, SkillSource } from './SkillExtras';
import '../knowledge/knowledge.css';

export default function SkillDetailPage() {
  const { t } = useTranslation();
  const { skillId = '' } = useParams();
  const registry = useQuery({ queryKey: ['skill-plugins'], queryFn: skillsApi.plugins });
  const plugin = registry.data?.plugins.find((p) => p.id === skillId);
  const name = plugin?.name ?? skillId;
  if (registry.isPending) return <Loading />;
  return (
    <section className="page page-wide" aria-labelledby="skill-title">
      <p>
        <Link to="/skills">{t('skills.back')}</Link>
      </p>
      <h2 id="skill-title">{name}</h2>
      {!plugin && <p className="hint">{t('skills.notLoaded')}</p>}
      {plugin && (
        <div className="ks-head">
          <span className={plugin.error ? 'badge badge-failed' : 'badge'}>{plugin.status}</span>
          {plugin.version && <span className="hint">{plugin.version}</span>}
          {plugin.kind && <span className="hint">{plugin.kind}</span>}
          <EnableButton id={skillId} name={name} enabled={plugin.enabled} />
        </div>
      )}
      {plugin?.description && <p>{plugin.description}</p>}
      <SkillDataLine id={skillId} />
      {plugin?.error && <p className="form-error">{plugin.error}</p>}
      {!!plugin?.enable_requirements?.length && (
        <section className="ks-panel" aria-labelledby="requirements-title">
          <h3 id="requirements-title">{t('skills.requirements')}</h3>
          <ul className="plain-list">
            {plugin.enable_requirements.map((r, i) => (
              <li key={i}>{requirementText(r)}</li>
            ))}
          </ul>
        </section>
      )}
      {plugin?.has_ui && <SkillFrame id={skillId} name={name} entry={plugin.ui_entry} />}
      <SkillConfigEditor id={skillId} />
      <SkillAccounts id={skillId} />
      <SkillStorage id={skillId} />
      <SkillPersonalization id={skillId} />
      <SkillSource id={skillId} />
      <Publishing skillId={skillId} />
      <ForgetSkillSettings id={skillId} name={name} />
    </section>
  );
}

function requirementText(r: unknown): string {
  if (typeof r === 'string') return r;
  if (r && typeof r === 'object') {
    const o = r as Record<string, unknown>;
    return String(o.message ?? o.description ?? o.label ?? [o.type, o.key ?? o.name].filter(Boolean).join(': '));
  }
  return String(r);
}

function SkillConfigEditor({ id }: { id: string }) {
  const { t } = useTranslation();
  const config = useQuery({ queryKey: ['skill-configs', id], queryFn: () => skillsApi.config(id) });
  const [text, setText] = useState<string | null>(null);
  const shown = text ?? config.data?.config_json ?? '{}';
  const save = useMutation({
    mutationFn: () => {
      JSON.parse(shown);
      return skillsApi.saveConfig(id, shown);
    },
    onSuccess: (row) => {
      queryClient.setQueryData(['skill-configs', id], row);
      setText(null);
      notify(t('skills.saved'));
    },
  });
  return (
    <section className="ks-panel" aria-labelledby="config-title">
      <h3 id="config-title">{t('skills.configuration')}</h3>
      <form
        className="form"
        onSubmit={(e) => {
          e.preventDefault();
          save.mutate();
        }}
      >
        <label>
          {t('skills.configJson')}
          <textarea rows={5} spellCheck={false} value={shown} onChange={(e) => setText(e.target.value)} />
        </label>
        {save.error && <p role="alert" className="form-error">{errorText(save.error)}</p>}
        <div>
          <button type="submit">{t('skills.saveConfig')}</button>
        </div>
      </form>
    </section>
  );
}
