// A task's panel beside the board: its description and images, what blocks
// it and what it blocks, its sub-tasks and its attempts with their state.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router-dom';
import { api } from '../../api/endpoints';
import { queryClient } from '../../api/queryClient';
import type { TaskWithAttemptStatus, WorkspaceWithStatus } from '../../api/records';
import { ConfirmDialog } from '../../components/Dialog';
import { Markdown } from '../../components/Markdown';
import { notifyError } from '../../components/toast';
import { AttemptBadges } from '../board/TaskCard';
import { blockedBy, blockersOf, wouldCycle } from '../board/dependencies';
import StartAttempt from './StartAttempt';
import TaskEditor from './TaskEditor';
import { formatTime } from '../../components/time';

interface Props {
  projectId: string;
  taskId: string;
  tasks: Record<string, TaskWithAttemptStatus>;
  onClose: () => void;
}

function attemptState(a: WorkspaceWithStatus): string {
  if (a.is_running) return 'attempt.running';
  if (a.setup_failed_at) return 'attempt.setupFailed';
  if (a.is_errored) return 'attempt.failed';
  if (a.archived) return 'attempt.archived';
  return 'attempt.idle';
}

export default function TaskPanel({ projectId, taskId, tasks, onClose }: Props) {
  const { t, i18n } = useTranslation();
  const task = tasks[taskId];
  const [editing, setEditing] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [starting, setStarting] = useState(false);
  const [blocker, setBlocker] = useState('');
  const heading = useRef<HTMLHeadingElement>(null);
  const deps = useQuery({ queryKey: ['dependencies', taskId], queryFn: () => api.dependencies(taskId) });
  const images = useQuery({ queryKey: ['task-images', taskId], queryFn: () => api.taskImages(taskId) });
  const attempts = useQuery({ queryKey: ['attempts', taskId], queryFn: () => api.taskAttempts(taskId) });

  useEffect(() => heading.current?.focus(), [taskId]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !document.querySelector('dialog[open]')) onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const refreshDeps = (ids: string[]) =>
    ids.forEach((id) => void queryClient.invalidateQueries({ queryKey: ['dependencies', id] }));

  const addBlocker = useMutation({
    mutationFn: async (from: string) => {
      const depsOf = (id: string) => queryClient.fetchQuery({ queryKey: ['dependencies', id], queryFn: () => api.dependencies(id), staleTime: 0 });
      if (await wouldCycle(taskId, from, depsOf)) throw new Error(t('task.cycle', { title: tasks[from]?.title ?? from }));
      return api.createDependency({ from_task_id: from, to_task_id: taskId, dependency_type: 'blocks' });
    },
    onSuccess: (_, from) => {
      setBlocker('');
      refreshDeps([taskId, from]);
    },
    onError: notifyError,
  });
  const removeDep = useMutation({
    mutationFn: (dep: { id: string; other: string }) => api.deleteDependency(dep.id),
    onSuccess: (_, dep) => refreshDeps([taskId, dep.other]),
    onError: notifyError,
  });
  const remove = useMutation({
    mutationFn: () => api.deleteTask(taskId),
    onSuccess: onClose,
    onError: notifyError,
  });

  if (!task) {
    return (
      <aside className="panel" aria-label={t('task.unknownTask')}>
        <p>{t('task.notFound')}</p>
        <button type="button" onClick={onClose}>
          {t('task.close')}
        </button>
      </aside>
    );
  }

  const blockers = deps.data ? blockersOf(taskId, deps.data) : [];
  const blocking = deps.data ? blockedBy(taskId, deps.data) : [];
  const attemptIds = new Set((attempts.data ?? []).map((a) => a.id));
  const subtasks = Object.values(tasks).filter((x) => x.parent_workspace_id && attemptIds.has(x.parent_workspace_id));
  const candidates = Object.values(tasks)
    .filter((x) => x.id !== taskId && !blockers.some((b) => b.task === x.id))
    .sort((a, b) => a.title.localeCompare(b.title));
  const titleOf = (id: string) => tasks[id]?.title ?? id;
  const date = (iso: string) => formatTime(iso, i18n.language);

  return (
    <aside className="panel" aria-labelledby="panel-title">
      <header className="panel-header">
        <h2 id="panel-title" ref={heading} tabIndex={-1}>
          {task.title}
        </h2>
        <button type="button" className="icon" aria-label={t('task.close')} onClick={onClose}>
          ×
        </button>
      </header>
      <div className="panel-meta">
        <span className="badge">{t(`status.${task.status}`)}</span>
        <AttemptBadges task={task} />
      </div>
      <div className="panel-actions">
        <button type="button" onClick={() => setEditing(true)}>
          {t('task.edit')}
        </button>
        <button type="button" className="danger" onClick={() => setDeleting(true)}>
          {t('task.delete')}
        </button>
      </div>
      {task.description && <Markdown text={task.description} />}
      {(task.planned_date || task.planned_time || task.recurrence_rule) && (
        <dl className="facts">
          {task.planned_date && (
            <>
              <dt>{t('task.plannedDate')}</dt>
              <dd>{task.planned_date}</dd>
            </>
          )}
          {task.planned_time && (
            <>
              <dt>{t('task.plannedTime')}</dt>
              <dd>{date(task.planned_time)}</dd>
            </>
          )}
          {task.recurrence_rule && (
            <>
              <dt>{t('task.recurrence')}</dt>
              <dd>
                <code>{task.recurrence_rule}</code>
              </dd>
            </>
          )}
        </dl>
      )}

      {!!images.data?.length && (
        <section aria-labelledby="panel-images">
          <h3 id="panel-images">{t('task.images')}</h3>
          <ul className="thumbs">
            {images.data.map((img) => (
              <li key={img.id}>
                <a href={api.imageUrl(img.id)} target="_blank" rel="noreferrer">
                  <img src={api.imageUrl(img.id)} alt={img.original_name} loading="lazy" />
                </a>
              </li>
            ))}
          </ul>
        </section>
      )}

      <section aria-labelledby="panel-deps">
        <h3 id="panel-deps">{t('task.dependencies')}</h3>
        {blockers.length === 0 && <p className="hint">{t('task.noDependencies')}</p>}
        <ul className="plain-list">
          {blockers.map((b) => (
            <li key={b.dep.id}>
              <Link to={`/projects/${projectId}/tasks/${b.task}`}>{titleOf(b.task)}</Link>
              <button
                type="button"
                className="icon"
                aria-label={t('task.removeDependency', { title: titleOf(b.task) })}
                onClick={() => removeDep.mutate({ id: b.dep.id, other: b.task })}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
        <form
          className="inline-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (blocker) addBlocker.mutate(blocker);
          }}
        >
          <select aria-label={t('task.addDependency')} value={blocker} onChange={(e) => setBlocker(e.target.value)}>
            <option value="">{t('task.addDependency')}</option>
            {candidates.map((c) => (
              <option key={c.id} value={c.id}>
                {c.title}
              </option>
            ))}
          </select>
          <button type="submit" disabled={!blocker || addBlocker.isPending}>
            +
          </button>
        </form>
        {blocking.length > 0 && (
          <>
            <h4>{t('task.blocks')}</h4>
            <ul className="plain-list">
              {blocking.map((b) => (
                <li key={b.dep.id}>
                  <Link to={`/projects/${projectId}/tasks/${b.task}`}>{titleOf(b.task)}</Link>
                </li>
              ))}
            </ul>
          </>
        )}
      </section>

      <section aria-labelledby="panel-subtasks">
        <h3 id="panel-subtasks">{t('task.subtasks')}</h3>
        {subtasks.length === 0 && <p className="hint">{t('task.noSubtasks')}</p>}
        <ul className="plain-list">
          {subtasks.map((s) => (
            <li key={s.id}>
              <Link to={`/projects/${projectId}/tasks/${s.id}`}>{s.title}</Link> <span className="badge">{t(`status.${s.status}`)}</span>
            </li>
          ))}
        </ul>
      </section>

      <section aria-labelledby="panel-attempts">
        <h3 id="panel-attempts">{t('task.attempts')}</h3>
        <button type="button" onClick={() => setStarting(true)}>
          {t('startAttempt.open')}
        </button>
        {attempts.data?.length === 0 && <p className="hint">{t('task.noAttempts')}</p>}
        <ul className="plain-list">
          {attempts.data?.map((a) => (
            <li key={a.id}>
              <span className="badge">{t(attemptState(a))}</span>{' '}
              <Link to={`/projects/${projectId}/tasks/${taskId}/attempts/${a.id}`}>
                <code>{a.branch}</code>
              </Link>{' '}
              <span className="hint">{t('task.created', { when: date(a.created_at) })}</span>
            </li>
          ))}
        </ul>
      </section>

      {editing && (
        <TaskEditor projectId={projectId} task={task} onClose={() => setEditing(false)} onSaved={() => {
          setEditing(false);
          void queryClient.invalidateQueries({ queryKey: ['task-images', taskId] });
        }} />
      )}
      {starting && <StartAttempt projectId={projectId} taskId={taskId} onClose={() => setStarting(false)} />}
      {deleting && (
        <ConfirmDialog
          title={t('task.delete')}
          text={t('task.deleteConfirm', { title: task.title })}
          onClose={() => setDeleting(false)}
          onConfirm={() => {
            setDeleting(false);
            remove.mutate();
          }}
        />
      )}
    </aside>
  );
}
