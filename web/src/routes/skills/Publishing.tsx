// Publishing a skill to the marketplace: a draft, then submitted for review,
// its review state shown.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { skillsApi } from '../../api/skills';
import { queryClient } from '../../api/queryClient';
import { errorText } from '../../components/toast';

export function Publishing({ skillId }: { skillId: string }) {
  const { t } = useTranslation();
  const key = ['skill-publication', skillId];
  const publication = useQuery({ queryKey: key, queryFn: () => skillsApi.publication(skillId), retry: false });
  const refresh = () => void queryClient.invalidateQueries({ queryKey: key });
  const draft = useMutation({ mutationFn: () => skillsApi.draftPublication(skillId), onSuccess: refresh });
  const submit = useMutation({ mutationFn: (id: string) => skillsApi.submitPublication(id), onSuccess: refresh });
  const withdraw = useMutation({ mutationFn: (id: string) => skillsApi.deletePublication(id), onSuccess: refresh });
  const p = publication.data;
  const error = draft.error ?? submit.error ?? withdraw.error;
  return (
    <section className="ks-panel" aria-labelledby="publishing-title">
      <h3 id="publishing-title">{t('skills.publishing')}</h3>
      {p ? <p>{t('skills.publicationStatus', { status: p.status })}</p> : <p className="hint">{t('skills.notPublished')}</p>}
      <div className="ks-toolbar">
        {!p && (
          <button type="button" onClick={() => draft.mutate()}>
            {t('skills.draft')}
          </button>
        )}
        {p && (p.status === 'draft' || p.status === 'rejected') && (
          <button type="button" className="primary" onClick={() => submit.mutate(p.id)}>
            {t('skills.submit')}
          </button>
        )}
        {p && (
          <button type="button" className="danger" onClick={() => withdraw.mutate(p.id)}>
            {t('skills.withdraw')}
          </button>
        )}
      </div>
      {error && <p role="alert" className="form-error">{errorText(error)}</p>}
    </section>
  );
}
