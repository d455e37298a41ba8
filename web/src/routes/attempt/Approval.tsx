// The answer to a tool use waiting for approval, or to a plan the agent
// presents: approve, or deny with a reason the agent is told.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { ApprovalAnswer } from '../../api/conversation';

interface Props {
  tool: string;
  plan?: boolean;
  // Settles once the API took the answer; a refusal lets the user answer again.
  onAnswer: (answer: ApprovalAnswer) => Promise<unknown>;
}

export function Approval({ tool, plan = false, onAnswer }: Props) {
  const { t } = useTranslation();
  const [denying, setDenying] = useState(false);
  const [reason, setReason] = useState('');
  const [sent, setSent] = useState(false);
  const answer = (a: ApprovalAnswer) => {
    setSent(true);
    onAnswer(a).catch(() => setSent(false));
  };
  if (denying) {
    const label = plan ? t('conversation.denyPlanReason') : t('conversation.denyReason', { tool });
    return (
      <form
        className="inline-form"
        onSubmit={(e) => {
          e.preventDefault();
          answer(reason.trim() ? { status: 'denied', reason: reason.trim() } : { status: 'denied' });
        }}
      >
        <input aria-label={label} placeholder={label} value={reason} onChange={(e) => setReason(e.target.value)} autoFocus />
        <button type="submit" className="danger" disabled={sent}>
          {plan ? t('conversation.denyPlan') : t('conversation.deny')}
        </button>
        <button type="button" onClick={() => setDenying(false)} disabled={sent}>
          {t('task.cancel')}
        </button>
      </form>
    );
  }
  return (
    <div
      className="panel-actions"
      role="group"
      aria-label={plan ? t('conversation.planApproval') : t('conversation.approvalFor', { tool })}
    >
      <button type="button" onClick={() => answer({ status: 'approved' })} disabled={sent}>
        {plan ? t('conversation.approvePlan') : t('conversation.approve')}
      </button>
      <button type="button" className="danger" onClick={() => setDenying(true)} disabled={sent}>
        {plan ? t('conversation.denyPlanWithReason') : t('conversation.denyWithReason')}
      </button>
    </div>
  );
}
