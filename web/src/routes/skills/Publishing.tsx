// Publishing a skill to the marketplace: a draft described, then submitted
// for review, its review state shown.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { skillsApi, type Publication } from '../../api/skills';
import { queryClient } from '../../api/queryClient';
import { errorText, notify } from '../../components/toast';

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
      {p && (p.status === 'draft' || p.status === 'rejected') && <DraftForm key={p.id} publication={p} onSaved={refresh} />}
    </section>
  );
}

function tagsOf(json: string): string {
  try {
    const value = JSON.parse(json) as unknown;
    return Array.isArray(value) ? value.join(', ') : '';
  } catch {
    return '';
  }
}

function DraftForm({ publication, onSaved }: { publication: Publication; onSaved: () => void }) {
  const { t } = useTranslation();
  const [description, setDescription] = useState(publication.description);
  const [category, setCategory] = useState(publication.category ?? '');
  const [tags, setTags] = useState(tagsOf(publication.tags));
  const [openSource, setOpenSource] = useState(publication.open_source);
  const [repo, setRepo] = useState(publication.repo_url ?? '');
  const save = useMutation({
    mutationFn: async () => {
      await skillsApi.updatePublication(publication.id, {
        description,
        category: category.trim() || null,
        tags: tags.split(',').map((x) => x.trim()).filter(Boolean),
        open_source: openSource,
      });
      if (repo.trim()) await skillsApi.setPublicationRepo(publication.id, repo.trim());
    },
    onSuccess: () => {
      notify(t('skills.saved'));
      onSaved();
    },
  });
  return (
    <form
      className="form"
      aria-label={t('skills.draftDetails')}
      onSubmit={(e) => {
        e.preventDefault();
        save.mutate();
      }}
    >
      <label>
        {t('skills.description')}
        <textarea rows={3} value={description} onChange={(e) => setDescription(e.target.value)} />
      </label>
      <div className="form-row">
        <label>
          {t('skills.category')}
          <input value={category} onChange={(e) => setCategory(e.target.value)} />
        </label>
        <label>
          {t('skills.tags')}
          <input value={tags} onChange={(e) => setTags(e.target.value)} />
        </label>
        <label>
          {t('skills.repoUrl')}
          <input value={repo} onChange={(e) => setRepo(e.target.value)} placeholder="https://" />
        </label>
        <label className="ks-check">
          <input type="checkbox" checked={openSource} onChange={(e) => setOpenSource(e.target.checked)} />
          {t('skills.openSource')}
        </label>
      </div>
      {save.error && <p role="alert" className="form-error">{errorText(save.error)}</p>}
      <div>
        <button type="submit">{t('skills.saveDraft')}</button>
      </div>
    </form>
  );
}
