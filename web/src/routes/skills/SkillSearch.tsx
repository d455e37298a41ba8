// One search over the installed skills, the catalog and outside registries.
import { useMutation } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router-dom';
import { skillsApi } from '../../api/skills';
import { errorText } from '../../components/toast';

export function SkillSearch() {
  const { t } = useTranslation();
  const [text, setText] = useState('');
  const search = useMutation({ mutationFn: () => skillsApi.search(text.trim()) });
  return (
    <section className="ks-panel" aria-labelledby="skill-search-title">
      <h3 id="skill-search-title">{t('skills.search')}</h3>
      <form
        className="ks-toolbar"
        role="search"
        aria-label={t('skills.search')}
        onSubmit={(e) => {
          e.preventDefault();
          if (text.trim()) search.mutate();
        }}
      >
        <label className="ks-field">
          {t('skills.searchFor')}
          <input type="search" value={text} onChange={(e) => setText(e.target.value)} />
        </label>
        <button type="submit" disabled={search.isPending}>
          {t('knowledge.search')}
        </button>
      </form>
      {search.error && <p role="alert" className="form-error">{errorText(search.error)}</p>}
      {search.data?.length === 0 && <p className="hint">{t('knowledge.noResults')}</p>}
      <ul className="plain-list">
        {search.data?.map((r) => (
          <li key={`${r.source}:${r.skill_id}`} className="ks-head">
            {r.installed ? <Link to={`/skills/${encodeURIComponent(r.skill_id)}`}>{r.name}</Link> : <strong>{r.name}</strong>}
            <span className="badge">{r.source_registry ?? r.source}</span>
            {r.recommended && <span className="badge badge-running">{t('skills.recommended')}</span>}
            {r.installed && <span className="hint">{r.enabled ? t('skills.enabled') : t('skills.disabled')}</span>}
            {r.description && <span className="hint">{r.description}</span>}
            {!r.installed && r.package_id && <Link to={`/marketplace?q=${encodeURIComponent(r.package_id)}`}>{t('skills.inMarketplace')}</Link>}
          </li>
        ))}
      </ul>
    </section>
  );
}
