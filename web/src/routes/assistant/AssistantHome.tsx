// The assistant's home: the chat with Zelqo beside the user's own
// assistants, and what they are waiting for from the user.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate } from 'react-router-dom';
import { assistantApi } from '../../api/assistant';
import { queryClient } from '../../api/queryClient';
import { Dialog } from '../../components/Dialog';
import { Loading } from '../../components/Loading';
import { AssistantForm } from './AssistantForm';
import { ButlerChat } from './ButlerChat';
import { isBuiltIn } from './builtIn';
import '../../components/sections.css';
import './assistant.css';

export default function AssistantHome() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const assistants = useQuery({ queryKey: ['assistants'], queryFn: assistantApi.assistants });
  const approvals = useQuery({ queryKey: ['assistant-approvals'], queryFn: assistantApi.approvals, refetchInterval: 10_000 });
  const [creating, setCreating] = useState(false);
  const create = useMutation({
    mutationFn: assistantApi.create,
    onSuccess: (a) => {
      void queryClient.invalidateQueries({ queryKey: ['assistants'] });
      navigate(`/assistant/${a.id}`);
    },
  });
  const own = assistants.data?.filter((a) => !isBuiltIn(a)) ?? [];
  const waiting = approvals.data?.length ?? 0;

  return (
    <div className="assistant-home">
      <ButlerChat />
      <section className="assistant-list" aria-labelledby="assistants-title">
        <header className="section-header">
          <h2 id="assistants-title">{t('assistant.list.title')}</h2>
          <button type="button" className="primary" onClick={() => setCreating(true)}>
            {t('assistant.list.create')}
          </button>
        </header>
        <Link to="/assistant/approvals" className={waiting ? 'waiting' : undefined}>
          {waiting ? t('assistant.list.approvals', { count: waiting }) : t('assistant.list.approvals')}
        </Link>
        {assistants.isPending && <Loading />}
        {assistants.data && own.length === 0 && <p className="hint">{t('assistant.list.empty')}</p>}
        <ul className="plain-list">
          {own.map((a) => (
            <li key={a.id} className="assistant-item">
              <Link to={`/assistant/${a.id}`} aria-label={t('assistant.list.open', { name: a.name })}>
                <strong>{a.name}</strong>
              </Link>{' '}
              <span className="badge">{a.executor_profile_id}</span>
              {!a.enabled && <span className="badge badge-failed">{t('assistant.list.disabled')}</span>}
              {a.goal && <p className="hint">{a.goal}</p>}
            </li>
          ))}
        </ul>
      </section>
      {creating && (
        <Dialog title={t('assistant.form.createTitle')} onClose={() => setCreating(false)} wide>
          <AssistantForm busy={create.isPending} error={create.error} onSubmit={(f) => create.mutate(f)} onCancel={() => setCreating(false)} />
        </Dialog>
      )}
    </div>
  );
}
