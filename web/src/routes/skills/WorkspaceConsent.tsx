// Which workspaces' own plugins (their .zelqo/extensions) may load: a
// registered directory is allowed or refused, then the host reloads with it.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { knowledgeApi } from '../../api/knowledge';
import { skillsApi } from '../../api/skills';
import { queryClient } from '../../api/queryClient';
import { errorText, notify } from '../../components/toast';

export function WorkspaceConsent() {
  const { t } = useTranslation();
  const consents = useQuery({ queryKey: ['workspace-consents'], queryFn: skillsApi.consents });
  const repos = useQuery({ queryKey: ['repos'], queryFn: knowledgeApi.repos });
  const [dir, setDir] = useState('');
  const set = useMutation({
    mutationFn: async ({ path, allowed }: { path: string; allowed: boolean }) => {
      await skillsApi.setConsent(path, allowed);
      return skillsApi.reload(path);
    },
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: ['workspace-consents'] });
      void queryClient.invalidateQueries({ queryKey: ['skill-plugins'] });
      notify(t('skills.consentSaved'));
    },
  });
  const allowed = new Map((consents.data ?? []).map((c) => [c.workspace_dir, c.allowed]));
  return (
    <section className="ks-panel" aria-labelledby="consent-title">
      <h3 id="consent-title">{t('skills.consent')}</h3>
      <p className="hint">{t('skills.consentHint')}</p>
      <ul className="plain-list" aria-label={t('skills.consent')}>
        {consents.data?.map((c) => (
          <li key={c.workspace_dir} className="ks-head">
            <span>{c.workspace_dir}</span>
            <span className="badge">{c.allowed ? t('skills.allowed') : t('skills.refused')}</span>
            <span className="ks-spacer" />
            <button type="button" onClick={() => set.mutate({ path: c.workspace_dir, allowed: !c.allowed })}>
              {c.allowed ? t('skills.refuse') : t('skills.allow')}
            </button>
          </li>
        ))}
      </ul>
      <div className="ks-toolbar">
        <label className="ks-field">
          {t('skills.workspace')}
          <select value={dir} onChange={(e) => setDir(e.target.value)}>
            <option value="">{t('knowledge.chooseRepository')}</option>
            {repos.data
              ?.filter((r) => !allowed.has(r.path))
              .map((r) => (
                <option key={r.id} value={r.path}>
                  {r.path}
                </option>
              ))}
          </select>
        </label>
        <button type="button" disabled={!dir} onClick={() => set.mutate({ path: dir, allowed: true })}>
          {t('skills.allow')}
        </button>
        <button type="button" disabled={!dir} onClick={() => set.mutate({ path: dir, allowed: false })}>
          {t('skills.refuse')}
        </button>
      </div>
      {set.error && <p role="alert" className="form-error">{errorText(set.error)}</p>}
    </section>
  );
}
