// One card: the task's title, the state of its attempts as the live list
// carries it, and what blocks it. Dragged by pointer or keyboard.
import { useDraggable } from '@dnd-kit/core';
import { useQuery } from '@tanstack/react-query';
import { memo } from 'react';
import { useTranslation } from 'react-i18next';
import { api } from '../../api/endpoints';
import type { TaskWithAttemptStatus } from '../../api/records';
import { blockersOf } from './dependencies';

interface Props {
  task: TaskWithAttemptStatus;
  onOpen: (id: string) => void;
  // False while its column scrolls: the cards flying past ask nothing of the API.
  settled: boolean;
}

export function AttemptBadges({ task }: { task: TaskWithAttemptStatus }) {
  const { t } = useTranslation();
  return (
    <span className="badges">
      {task.has_in_progress_attempt && <span className="badge badge-running">{t('attempt.running')}</span>}
      {task.last_attempt_failed && <span className="badge badge-failed">{t('attempt.failed')}</span>}
      {task.status === 'inreview' && <span className="badge badge-review">{t('attempt.inReview')}</span>}
      {task.executor && <span className="badge">{task.executor}</span>}
    </span>
  );
}

function BlockedBy({ id, enabled }: { id: string; enabled: boolean }) {
  const { t } = useTranslation();
  const deps = useQuery({
    queryKey: ['dependencies', id],
    queryFn: () => api.dependencies(id),
    staleTime: 30_000,
    enabled,
  });
  const count = deps.data ? blockersOf(id, deps.data).length : 0;
  if (!count) return null;
  return <span className="badge badge-blocked">{t('board.blockedBy', { count })}</span>;
}

export const TaskCard = memo(function TaskCard({ task, onOpen, settled }: Props) {
  const { attributes, listeners, setNodeRef, isDragging } = useDraggable({ id: task.id, data: { task } });
  return (
    <article
      ref={setNodeRef}
      className={isDragging ? 'card card-dragging' : 'card'}
      data-task-id={task.id}
      {...attributes}
      {...listeners}
      aria-label={task.title}
      onClick={() => onOpen(task.id)}
      onKeyDown={(e) => {
        listeners?.onKeyDown?.(e);
        if (!e.defaultPrevented && e.key === 'Enter') onOpen(task.id);
      }}
    >
      <h3 className="card-title">{task.title}</h3>
      <div className="card-meta">
        <AttemptBadges task={task} />
        <BlockedBy id={task.id} enabled={settled} />
      </div>
    </article>
  );
});

// The card as it follows the pointer while dragged.
export function CardPreview({ task }: { task: TaskWithAttemptStatus }) {
  return (
    <article className="card card-overlay" aria-hidden="true">
      <h3 className="card-title">{task.title}</h3>
      <div className="card-meta">
        <AttemptBadges task={task} />
      </div>
    </article>
  );
}
