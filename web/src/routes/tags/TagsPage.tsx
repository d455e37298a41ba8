// Tags: named snippets of text to insert into task descriptions.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { api } from '../../api/endpoints';
import { queryClient } from '../../api/queryClient';
import { Loading } from '../../components/Loading';
import { errorText, notifyError } from '../../components/toast';

export default function TagsPage() {
  const { t } = useTranslation();
  const tags = useQuery({ queryKey: ['tags'], queryFn: api.tags });
  const [name, setName] = useState('');
  const [content, setContent] = useState('');
  const refresh = () => void queryClient.invalidateQueries({ queryKey: ['tags'] });
  const create = useMutation({
    mutationFn: () => api.createTag({ tag_name: name.trim(), content }),
    onSuccess: () => {
      setName('');
      setContent('');
      refresh();
    },
  });
  const remove = useMutation({ mutationFn: api.deleteTag, onSuccess: refresh, onError: notifyError });

  return (
    <section className="page" aria-labelledby="tags-title">
      <h2 id="tags-title">{t('tags.title')}</h2>
      {tags.isPending && <Loading />}
      {tags.data?.length === 0 && <p className="hint">{t('tags.empty')}</p>}
      <ul className="plain-list">
        {tags.data?.map((tag) => (
          <li key={tag.id}>
            <strong>{tag.tag_name}</strong> <span className="hint">{tag.content}</span>{' '}
            <button type="button" className="icon" aria-label={t('tags.delete', { name: tag.tag_name })} onClick={() => remove.mutate(tag.id)}>
              ×
            </button>
          </li>
        ))}
      </ul>
      <form
        className="form"
        onSubmit={(e) => {
          e.preventDefault();
          create.mutate();
        }}
      >
        <label>
          {t('tags.name')}
          <input value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <label>
          {t('tags.content')}
          <textarea rows={3} value={content} onChange={(e) => setContent(e.target.value)} />
        </label>
        {create.error && (
          <p className="form-error" role="alert">
            {errorText(create.error)}
          </p>
        )}
        <button type="submit" className="primary">
          {t('tags.add')}
        </button>
      </form>
    </section>
  );
}
