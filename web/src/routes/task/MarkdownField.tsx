// The description editor: Markdown text with a preview, images pasted,
// dropped or chosen (uploaded through the image routes and linked into the
// text), file mentions after "@" from the project's file search, and tags
// inserted as their text.
import { useQuery } from '@tanstack/react-query';
import { useId, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { api } from '../../api/endpoints';
import type { ImageResponse } from '../../api/records';
import { Markdown } from '../../components/Markdown';
import { notifyError } from '../../components/toast';

interface Props {
  projectId: string;
  value: string;
  onChange: (text: string) => void;
  onImage: (image: ImageResponse) => void;
}

// The "@word" being typed just before the caret, if any.
export function mentionAt(text: string, caret: number): { start: number; query: string } | null {
  const m = /(^|\s)@([^\s@]*)$/.exec(text.slice(0, caret));
  if (!m) return null;
  return { start: caret - m[2]!.length - 1, query: m[2]! };
}

export function MarkdownField({ projectId, value, onChange, onImage }: Props) {
  const { t } = useTranslation();
  const id = useId();
  const area = useRef<HTMLTextAreaElement>(null);
  const [tab, setTab] = useState<'write' | 'preview'>('write');
  const [uploading, setUploading] = useState<string | null>(null);
  const [mention, setMention] = useState<{ start: number; query: string } | null>(null);
  const [active, setActive] = useState(0);
  const tags = useQuery({ queryKey: ['tags'], queryFn: api.tags });
  const files = useQuery({
    queryKey: ['project-files', projectId, mention?.query],
    queryFn: () => api.searchProjectFiles(projectId, mention!.query),
    enabled: !!mention && mention.query.length > 0,
    staleTime: 30_000,
  });

  const insert = (text: string, from?: number, to?: number) => {
    const el = area.current;
    const start = from ?? el?.selectionStart ?? value.length;
    const end = to ?? el?.selectionEnd ?? start;
    const next = value.slice(0, start) + text + value.slice(end);
    onChange(next);
    requestAnimationFrame(() => {
      el?.focus();
      el?.setSelectionRange(start + text.length, start + text.length);
    });
  };

  const upload = async (list: FileList | File[]) => {
    for (const file of Array.from(list)) {
      if (!file.type.startsWith('image/')) continue;
      setUploading(file.name);
      try {
        const image = await api.uploadImage(file);
        onImage(image);
        insert(`![${image.original_name}](${api.imageUrl(image.id)})\n`);
      } catch (e) {
        notifyError(e);
      } finally {
        setUploading(null);
      }
    }
  };

  const hits = mention && files.data ? files.data.slice(0, 8) : [];
  const choose = (path: string) => {
    if (!mention || !area.current) return;
    insert(`@${path} `, mention.start, area.current.selectionStart);
    setMention(null);
  };

  return (
    <div className="md-field">
      <div className="md-toolbar">
        <button type="button" aria-pressed={tab === 'write'} onClick={() => setTab('write')}>
          {t('task.write')}
        </button>
        <button type="button" aria-pressed={tab === 'preview'} onClick={() => setTab('preview')}>
          {t('task.preview')}
        </button>
        <label className="button">
          {t('task.addImage')}
          <input
            type="file"
            accept="image/*"
            className="visually-hidden"
            onChange={(e) => e.target.files && void upload(e.target.files)}
          />
        </label>
        <select
          aria-label={t('task.tags')}
          value=""
          onChange={(e) => {
            const tag = tags.data?.find((x) => x.id === e.target.value);
            if (tag) insert(tag.content);
          }}
        >
          <option value="">{tags.data?.length ? t('task.tags') : t('task.noTags')}</option>
          {tags.data?.map((tag) => (
            <option key={tag.id} value={tag.id}>
              {tag.tag_name}
            </option>
          ))}
        </select>
      </div>
      {tab === 'write' ? (
        <div className="md-write">
          <label htmlFor={id}>{t('task.description')}</label>
          <textarea
            id={id}
            ref={area}
            rows={8}
            value={value}
            aria-describedby={`${id}-hint`}
            aria-autocomplete="list"
            aria-controls={hits.length ? `${id}-mentions` : undefined}
            onChange={(e) => {
              onChange(e.target.value);
              setMention(mentionAt(e.target.value, e.target.selectionStart));
              setActive(0);
            }}
            onPaste={(e) => {
              if (e.clipboardData.files.length) {
                e.preventDefault();
                void upload(e.clipboardData.files);
              }
            }}
            onDrop={(e) => {
              if (e.dataTransfer.files.length) {
                e.preventDefault();
                void upload(e.dataTransfer.files);
              }
            }}
            onKeyDown={(e) => {
              if (!hits.length) return;
              if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
                e.preventDefault();
                setActive((a) => (a + (e.key === 'ArrowDown' ? 1 : hits.length - 1)) % hits.length);
              } else if (e.key === 'Enter' || e.key === 'Tab') {
                e.preventDefault();
                choose(hits[active]!.path);
              } else if (e.key === 'Escape') {
                e.stopPropagation();
                setMention(null);
              }
            }}
          />
          <p id={`${id}-hint`} className="hint">
            {uploading ? t('task.uploading', { name: uploading }) : t('task.descriptionHint')}
          </p>
          {mention && mention.query && files.data && (
            <ul id={`${id}-mentions`} className="mentions" role="listbox" aria-label={t('task.description')}>
              {hits.length === 0 && <li>{t('task.mentionNone')}</li>}
              {hits.map((hit, i) => (
                <li
                  key={hit.path}
                  role="option"
                  aria-selected={i === active}
                  onMouseDown={(e) => {
                    e.preventDefault();
                    choose(hit.path);
                  }}
                >
                  {hit.path}
                </li>
              ))}
            </ul>
          )}
        </div>
      ) : (
        <div className="md-preview">
          <Markdown text={value} />
        </div>
      )}
    </div>
  );
}
