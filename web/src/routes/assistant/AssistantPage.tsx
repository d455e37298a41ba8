// One assistant: its settings, a run started by hand, its runs with their
// prompt and outcome, its schedules and its memories.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate, useParams } from 'react-router-dom';
import { assistantApi } from '../../api/assistant';
import { queryClient } from '../../api/queryClient';
import { ConfirmDialog } from '../../components/Dialog';
import { Loading } from '../../components/Loading';
import { notify, notifyError } from '../../components/toast';
import { AssistantForm } from './AssistantForm';
import { AssistantRuns } from './AssistantRuns';
import { AssistantSchedules } from './AssistantSchedules';
import { AssistantMemories } from './AssistantMemories';
import '../../components/sections.css';
import './assistant.css';

export default function AssistantPage() {
  const { t } = useTranslation();
  const { assistantId = '' } = useParams();
  const navigate = useNavigate();
  const assistant = useQuery({ queryKey: ['assistant', assistantId], queryFn: () => assistantApi.assistant(assistantId) });
  const [deleting, setDeleting] = useState(false);
  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: ['assistant', assistantId] });
    void queryClient.invalidateQueries({ queryKey: ['assistants'] });
  };
  const save = useMutation({
    mutationFn: (form: Parameters<typeof assistantApi.update>[1]) => assistantApi.update(assistantId, form),
    onSuccess: () => {
      notify(t('assistant.form.saved'));
      refresh();
    },
  });
  const remove = useMutation({
    mutationFn: () => assistantApi.remove(assistantId),
    onSuccess: () => {
      refresh();
      navigate('/assistant');
    },
    onError: notifyError,
  });
  const run = useMutation({
    mutationFn: () => assistantApi.run(assistantId),
    onSuccess: () => notify(t('assistant.detail.started')),
    onError: notifyError,
    onSettled: () => void queryClient.invalidateQueries({ queryKey: ['assistant-runs', assistantId] }),
  });

  if (assistant.isPending) return <Loading />;
  const a = assistant.data;
  return (
    <div className="page page-wide assistant-page">
      <Link to="/assistant">← {t('assistant.detail.back')}</Link>
      {!a ? (
        <p role="alert">{t('assistant.detail.notFound')}</p>
      ) : (
        <>
          <header className="section-header">
            <h1>{a.name}</h1>
            <button type="button" className="primary" disabled={run.isPending} onClick={() => run.mutate()}>
              {t('assistant.detail.runNow')}
            </button>
          </header>
          <section aria-labelledby="settings-title">
            <h2 id="settings-title">{t('assistant.detail.settings')}</h2>
            <AssistantForm key={a.updated_at} assistant={a} busy={save.isPending} error={save.error} onSubmit={(f) => save.mutate(f)} />
          </section>
          <AssistantRuns assistantId={a.id} />
          <AssistantSchedules assistantId={a.id} />
          <AssistantMemories assistantId={a.id} />
          <div className="danger-zone">
            <button type="button" className="danger" onClick={() => setDeleting(true)}>
              {t('assistant.form.delete')}
            </button>
          </div>
          {deleting && (
            <ConfirmDialog
              title={t('assistant.form.delete')}
              text={t('assistant.form.deleteConfirm', { name: a.name })}
              onConfirm={() => {
                setDeleting(false);
                remove.mutate();
              }}
              onClose={() => setDeleting(false)}
            />
          )}
        </>
      )}
    </div>
  );
}
