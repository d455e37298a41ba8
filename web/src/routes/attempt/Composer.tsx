// Talking to the agent: the message box with the agent's slash commands and
// image attachments, kept as a draft on the server until it is sent. While
// the agent works a message is queued (or sent at once, interrupting it);
// when it is idle the message goes as a follow-up, or asks for a review.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ApiError } from '../../api/client';
import type { ExecutorProfileId, FollowUpDraft, QueueStatus, SlashCommandsDocument } from '../../api/conversation';
import { queryClient } from '../../api/queryClient';
import { sessionApi, sessionStreams } from '../../api/sessions';
import { useLive } from '../../api/useLive';
import { notify, notifyError } from '../../components/toast';
import { slashMatches, withCommand } from './slash';

interface Props {
  attemptId: string;
  sessionId: string;
  profile: ExecutorProfileId;
  running: boolean;
  onStop: () => void;
  // Called once a message or a review went out.
  onSent: () => void;
}

const draftDelay = 600;

export function Composer({ attemptId, sessionId, profile, running, onStop, onSent }: Props) {
  const { t } = useTranslation();
  const [text, setText] = useState('');
  const [images, setImages] = useState<{ id: string; name: string }[]>([]);
  const [picked, setPicked] = useState(0);
  const touched = useRef(false);
  const saved = useRef('');

  const queueKey = ['queue', sessionId];
  const queue = useQuery({ queryKey: queueKey, queryFn: () => sessionApi.queue(sessionId) });
  const queued = queue.data?.status === 'queued' ? queue.data.message.data : null;
  // A queued message is sent (or dropped) when the run ends.
  useEffect(() => {
    void queryClient.invalidateQueries({ queryKey: queueKey });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [running, sessionId]);

  // The draft kept for the session, taken once unless the user typed first.
  const draft = useQuery({
    queryKey: ['draft', sessionId],
    queryFn: () => sessionApi.draft(sessionId).catch(() => null),
    staleTime: Infinity,
  });
  useEffect(() => {
    const kept = draft.data?.payload.data;
    if (!kept || touched.current) return;
    saved.current = kept.message;
    setText(kept.message);
    setImages((kept.image_ids ?? []).map((id) => ({ id, name: id })));
  }, [draft.data]);
  useEffect(() => {
    if (!touched.current || text === saved.current || queued) return;
    const timer = setTimeout(() => {
      saved.current = text;
      sessionApi.saveDraft(sessionId, message()).catch(() => (saved.current = ''));
    }, draftDelay);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [text, images, sessionId, queued]);

  // Asked for once the message starts as a command: finding them may run the agent.
  const slash = useLive<SlashCommandsDocument>(
    text.startsWith('/') ? sessionStreams.slashCommands(profile.executor, attemptId) : null,
  );
  const matches = slashMatches(text, slash.doc?.commands ?? []);

  const message = (): FollowUpDraft => ({
    message: text.trim(),
    executor_profile_id: profile,
    image_ids: images.length ? images.map((i) => i.id) : null,
  });
  const sent = () => {
    onSent();
    touched.current = true;
    saved.current = '';
    setText('');
    setImages([]);
    void queryClient.invalidateQueries({ queryKey: ['draft', sessionId] });
  };
  const setQueue = (status: QueueStatus) => queryClient.setQueryData(queueKey, status);

  const followUp = useMutation({
    mutationFn: () => sessionApi.followUp(sessionId, text.trim(), profile),
    onSuccess: sent,
    onError: notifyError,
  });
  const enqueue = useMutation({
    mutationFn: () => sessionApi.enqueue(sessionId, message()),
    onSuccess: (s) => {
      setQueue(s);
      sent();
    },
    onError: notifyError,
  });
  const sendNow = useMutation({
    mutationFn: () => sessionApi.sendNow(sessionId, message()),
    onSuccess: (s) => {
      setQueue(s);
      sent();
    },
    onError: notifyError,
  });
  const cancel = useMutation({
    mutationFn: () => sessionApi.cancelQueued(sessionId),
    onSuccess: setQueue,
    onError: notifyError,
  });
  const review = useMutation({
    mutationFn: () => sessionApi.review(sessionId, profile, text.trim() || null),
    onSuccess: sent,
    onError: (e) => {
      const busy = e instanceof ApiError && (e.errorData as { type?: string } | null)?.type === 'process_already_running';
      if (busy) notify(t('conversation.reviewBusy'), 'error');
      else notifyError(e);
    },
  });
  const upload = useMutation({
    mutationFn: (file: File) => sessionApi.uploadImage(attemptId, file),
    onSuccess: (image) => {
      touched.current = true;
      setImages((list) => [...list, { id: image.id, name: image.original_name }]);
      setText((prev) => `${prev}${prev && !prev.endsWith('\n') ? '\n' : ''}![${image.original_name}](${image.file_path})\n`);
    },
    onError: notifyError,
  });
  const attach = (files: Iterable<File>) => {
    for (const f of files) if (f.type.startsWith('image/')) upload.mutate(f);
  };

  const busy = followUp.isPending || enqueue.isPending || sendNow.isPending || review.isPending || upload.isPending;
  const empty = !text.trim();
  const choose = (i: number) => {
    const command = matches[i];
    if (!command) return;
    touched.current = true;
    setText(withCommand(command));
    setPicked(0);
  };

  return (
    <form
      className="follow-up"
      onSubmit={(e) => {
        e.preventDefault();
        if (empty || busy) return;
        if (running) enqueue.mutate();
        else followUp.mutate();
      }}
    >
      {queued && (
        <div className="queued" role="status">
          <span>{t('conversation.queuedMessage', { message: queued.message })}</span>
          <button type="button" onClick={() => cancel.mutate()} disabled={cancel.isPending}>
            {t('conversation.cancelQueued')}
          </button>
        </div>
      )}
      <label htmlFor="follow-up">{t('conversation.followUp')}</label>
      <div className="composer-box">
        <textarea
          id="follow-up"
          value={text}
          rows={3}
          aria-autocomplete="list"
          aria-controls={matches.length ? 'slash-commands' : undefined}
          aria-expanded={matches.length > 0}
          role="combobox"
          aria-activedescendant={matches.length ? `slash-${Math.min(picked, matches.length - 1)}` : undefined}
          onChange={(e) => {
            touched.current = true;
            setText(e.target.value);
            setPicked(0);
          }}
          onPaste={(e) => {
            const files = [...e.clipboardData.files].filter((f) => f.type.startsWith('image/'));
            if (files.length) {
              e.preventDefault();
              attach(files);
            }
          }}
          onKeyDown={(e) => {
            if (matches.length) {
              if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
                e.preventDefault();
                const step = e.key === 'ArrowDown' ? 1 : matches.length - 1;
                setPicked((p) => (p + step) % matches.length);
              } else if (e.key === 'Tab' || (e.key === 'Enter' && !e.shiftKey)) {
                e.preventDefault();
                choose(Math.min(picked, matches.length - 1));
              }
              return;
            }
            if (e.key === 'Enter' && (e.metaKey || e.ctrlKey)) {
              e.preventDefault();
              e.currentTarget.form?.requestSubmit();
            }
          }}
        />
        {matches.length > 0 && (
          <ul id="slash-commands" role="listbox" className="slash-commands" aria-label={t('conversation.slashCommands')}>
            {matches.map((c, i) => (
              <li
                key={c.name}
                id={`slash-${i}`}
                role="option"
                aria-selected={i === Math.min(picked, matches.length - 1)}
                onMouseDown={(e) => {
                  e.preventDefault();
                  choose(i);
                }}
              >
                <code>/{c.name.replace(/^\//, '')}</code> {c.description && <span className="hint">{c.description}</span>}
              </li>
            ))}
          </ul>
        )}
      </div>
      {slash.doc?.discovering && <p className="hint">{t('conversation.slashDiscovering')}</p>}
      {images.length > 0 && (
        <ul className="plain-list attachments" aria-label={t('conversation.attachments')}>
          {images.map((i) => (
            <li key={i.id}>{i.name}</li>
          ))}
        </ul>
      )}
      <div className="panel-actions">
        <label className="button">
          {t('conversation.attachImages')}
          <input
            type="file"
            accept="image/*"
            multiple
            className="visually-hidden"
            onChange={(e) => {
              attach(e.target.files ?? []);
              e.target.value = '';
            }}
          />
        </label>
        {running ? (
          <>
            <button type="submit" disabled={empty || busy}>
              {t('conversation.queue')}
            </button>
            <button type="button" disabled={empty || busy} onClick={() => sendNow.mutate()}>
              {t('conversation.sendNow')}
            </button>
            <button type="button" className="danger" onClick={onStop}>
              {t('conversation.stop')}
            </button>
          </>
        ) : (
          <>
            <button type="submit" disabled={empty || busy}>
              {t('conversation.send')}
            </button>
            <button type="button" disabled={busy} onClick={() => review.mutate()}>
              {t('conversation.review')}
            </button>
          </>
        )}
      </div>
    </form>
  );
}
