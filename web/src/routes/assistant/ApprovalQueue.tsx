// What assistants ask the user before they act: each request with its
// details, its content editable before approving, approved or rejected.
// The assistant reads the answer the next time it looks.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router-dom';
import { assistantApi, type AssistantApproval } from '../../api/assistant';
import { queryClient } from '../../api/queryClient';
import { Loading } from '../../components/Loading';
import { formatTime } from '../../components/time';
import { notifyError } from '../../components/toast';
import '../../components/sections.css';
import './assistant.css';

function Request({ approval, owner }: { approval: AssistantApproval; owner: string }) {
  const { t, i18n } = useTranslation();
  const [content, setContent] = useState(approval.editable_content ?? '');
  const answer = useMutation({
    mutationFn: (status: 'approved' | 'rejected') =>
      assistantApi.respond(
        approval.id,
        status,
        status === 'approved' && approval.editable_content !== null && content !== approval.editable_content ? content : undefined,
      ),
    onSuccess: () => void queryClient.invalidateQueries({ queryKey: ['assistant-approvals'] }),
    onError: notifyError,
  });
  return (
    <li>
      <article className="approval" aria-label={t('assistant.approvals.of', { summary: approval.action_summary })}>
        <header>
          <strong>{approval.action_summary}</strong>{' '}
          <span className="badge">{approval.action_type}</span>
          <p className="hint">
            {t('assistant.approvals.from', { name: owner })} · {formatTime(approval.created_at, i18n.language)}
          </p>
        </header>
        {approval.action_detail && <pre className="entry-output" tabIndex={0}>{approval.action_detail}</pre>}
        {approval.editable_content !== null && (
          <label className="block-label">
            {t('assistant.approvals.content')}
            <textarea rows={4} value={content} onChange={(e) => setContent(e.target.value)} />
          </label>
        )}
        <div className="panel-actions">
          <button type="button" className="primary" disabled={answer.isPending} onClick={() => answer.mutate('approved')}>
            {t('assistant.approvals.approve')}
          </button>
          <button type="button" className="danger" disabled={answer.isPending} onClick={() => answer.mutate('rejected')}>
            {t('assistant.approvals.reject')}
          </button>
        </div>
      </article>
    </li>
  );
}

export default function ApprovalQueue() {
  const { t } = useTranslation();
  const approvals = useQuery({ queryKey: ['assistant-approvals'], queryFn: assistantApi.approvals, refetchInterval: 5000 });
  const assistants = useQuery({ queryKey: ['assistants'], queryFn: assistantApi.assistants });
  const names = new Map(assistants.data?.map((a) => [a.id, a.name]));
  return (
    <section className="page" aria-labelledby="approvals-title">
      <Link to="/assistant">← {t('assistant.detail.back')}</Link>
      <h1 id="approvals-title">{t('assistant.approvals.title')}</h1>
      {approvals.isPending && <Loading />}
      {approvals.data?.length === 0 && <p className="hint">{t('assistant.approvals.empty')}</p>}
      <ul className="plain-list">
        {approvals.data?.map((a) => (
          <Request key={a.id} approval={a} owner={names.get(a.assistant_id) ?? a.assistant_id} />
        ))}
      </ul>
    </section>
  );
}
