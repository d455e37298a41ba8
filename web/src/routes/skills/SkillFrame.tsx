// A skill's own page in a sandboxed frame. The frame's address leads to the
// page's own origin (a grant in its path), which runs without this page's
// session and reaches only its own skill's data.
import { useTranslation } from 'react-i18next';
import { skillsApi } from '../../api/skills';

export function SkillFrame({ id, name, entry }: { id: string; name: string; entry?: string }) {
  const { t } = useTranslation();
  return (
    <section className="ks-panel" aria-labelledby="skill-page-title">
      <h3 id="skill-page-title">{t('skills.page')}</h3>
      <iframe
        className="skill-frame"
        title={t('skills.pageOf', { name })}
        src={skillsApi.uiAddress(id, entry)}
        sandbox="allow-scripts allow-forms"
        referrerPolicy="no-referrer"
      />
    </section>
  );
}
