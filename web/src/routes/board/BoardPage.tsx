// The board of one project: a column per status fed by the live task list,
// cards moved between columns by pointer or keyboard, and the task's panel
// or editor over it as the address says.
import {
  closestCenter,
  DndContext,
  DragOverlay,
  KeyboardSensor,
  PointerSensor,
  pointerWithin,
  useSensor,
  useSensors,
  type CollisionDetection,
  type DragEndEvent,
  type DragStartEvent,
} from '@dnd-kit/core';
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useParams, useSearchParams } from 'react-router-dom';
import { api } from '../../api/endpoints';
import { useProjects, useTasks } from '../../api/lists';
import type { TaskStatus, TaskWithAttemptStatus } from '../../api/records';
import { Loading } from '../../components/Loading';
import { notify, notifyError } from '../../components/toast';
import { reportToLog } from '../../shell/desktop';
import { Column } from './Column';
import { groupTasks, statuses, type Filter } from './columns';
import { columnCollision, columnKeys, type KeyboardTarget } from './keyboard';
import { CardPreview } from './TaskCard';

const loadPanel = () => import('../task/TaskPanel');
const TaskPanel = lazy(loadPanel);
const TaskEditor = lazy(() => import('../task/TaskEditor'));

// The column under the pointer, else the nearest.
const pointerCollision: CollisionDetection = (args) => {
  const within = args.pointerCoordinates ? pointerWithin(args) : [];
  return within.length ? within : closestCenter(args);
};

let reportedReady = false;

export function BoardPage() {
  const { t } = useTranslation();
  const { projectId, taskId } = useParams();
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const { projects, loaded } = useProjects();
  const project = projects.find((p) => p.id === projectId);
  const { tasks, state } = useTasks(projectId);
  const [moves, setMoves] = useState<ReadonlyMap<string, TaskStatus>>(new Map());
  const [dragged, setDragged] = useState<TaskWithAttemptStatus | null>(null);
  const search = params.get('q') ?? '';
  const filter = (params.get('show') ?? 'all') as Filter;
  const creating = params.get('create') === '1';

  const columns = useMemo(() => groupTasks(tasks, search, filter, moves), [tasks, search, filter, moves]);

  // A move is shown where it was dropped until the stream says the same.
  useEffect(() => {
    if (!tasks || moves.size === 0) return;
    const left = new Map([...moves].filter(([id, s]) => tasks[id] && tasks[id].status !== s));
    if (left.size !== moves.size) setMoves(left);
  }, [tasks, moves]);

  // The panel's code while the board is idle, so opening a card waits for nothing but its data.
  const shown = !!tasks;
  useEffect(() => {
    if (!shown) return;
    const idle = window.requestIdleCallback ?? ((f: () => void) => setTimeout(f, 200));
    idle(() => void loadPanel());
  }, [shown]);

  useEffect(() => {
    if (tasks && state === 'live' && !reportedReady) {
      reportedReady = true;
      reportToLog('web UI ready: board shown');
    }
  }, [tasks, state]);

  const keyTarget = useRef<KeyboardTarget['current']>(null);
  const [collision] = useState(() => columnCollision(keyTarget, pointerCollision));
  const [coordinates] = useState(() => columnKeys(statuses, keyTarget));
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor, {
      coordinateGetter: coordinates,
      keyboardCodes: { start: ['Space'], end: ['Space', 'Enter'], cancel: ['Escape'] },
    }),
  );

  const open = useCallback((id: string) => navigate(`/projects/${projectId}/tasks/${id}${window.location.search}`), [navigate, projectId]);
  const titleOf = (id: unknown) => tasks?.[String(id)]?.title ?? '';
  const statusName = (id: unknown) => (id ? t(`status.${String(id)}`) : '');

  const onDragStart = (e: DragStartEvent) => {
    const task = tasks?.[String(e.active.id)] ?? null;
    setDragged(task);
    keyTarget.current = task ? (moves.get(task.id) ?? task.status) : null;
  };
  const dragDone = () => {
    setDragged(null);
    keyTarget.current = null;
  };
  const onDragEnd = (e: DragEndEvent) => {
    dragDone();
    const task = tasks?.[String(e.active.id)];
    const to = e.over?.id as TaskStatus | undefined;
    const from = task ? (moves.get(task.id) ?? task.status) : undefined;
    if (!task || !to || to === from) return;
    setMoves((m) => new Map(m).set(task.id, to));
    api.updateTask(task.id, { status: to }).then(
      () => notify(t('board.moved', { title: task.title, status: t(`status.${to}`) })),
      (error) => {
        setMoves((m) => {
          const next = new Map(m);
          next.delete(task.id);
          return next;
        });
        notifyError(error);
      },
    );
  };

  const closeTask = () => navigate(`/projects/${projectId}${window.location.search}`);
  const closeCreate = () =>
    setParams(
      (p) => {
        p.delete('create');
        return p;
      },
      { replace: true },
    );

  const boardRef = useRef<HTMLDivElement>(null);
  // Left and right move the focus between columns, up and down along one.
  const onBoardKey = (e: React.KeyboardEvent) => {
    if (dragged || !['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'].includes(e.key)) return;
    const card = (e.target as HTMLElement).closest<HTMLElement>('.card');
    if (!card) return;
    const column = card.closest('.column')!;
    let target: HTMLElement | null | undefined = null;
    if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
      const slot = card.parentElement!;
      const index = Number(slot.dataset.index) + (e.key === 'ArrowDown' ? 1 : -1);
      target = column.querySelector<HTMLElement>(`[data-index="${index}"] .card`);
    } else {
      const all = [...boardRef.current!.querySelectorAll<HTMLElement>('.column')];
      const next = all[all.indexOf(column as HTMLElement) + (e.key === 'ArrowRight' ? 1 : -1)];
      target = next?.querySelector<HTMLElement>('.card');
    }
    if (target) {
      e.preventDefault();
      target.focus();
      target.scrollIntoView({ block: 'nearest' });
    }
  };

  if (!loaded || (project && !tasks)) return <Loading />;
  if (!project) return <p className="empty-state">{t('board.pickProject')}</p>;

  return (
    <>
      <DndContext
        sensors={sensors}
        collisionDetection={collision}
        onDragStart={onDragStart}
        onDragEnd={onDragEnd}
        onDragCancel={dragDone}
        accessibility={{
          screenReaderInstructions: { draggable: t('board.dragHint') },
          announcements: {
            onDragStart: ({ active }) => t('board.dragStart', { title: titleOf(active.id) }),
            onDragOver: ({ active, over }) =>
              over ? t('board.dragOver', { title: titleOf(active.id), status: statusName(over.id) }) : undefined,
            onDragEnd: ({ active, over }) =>
              over ? t('board.dragEnd', { title: titleOf(active.id), status: statusName(over.id) }) : t('board.dragCancel', { title: titleOf(active.id) }),
            onDragCancel: ({ active }) => t('board.dragCancel', { title: titleOf(active.id) }),
          },
        }}
      >
        <div ref={boardRef} className="board" tabIndex={0} aria-label={t('board.title', { project: project.name })} role="region" onKeyDown={onBoardKey}>
          {statuses.map((s) => (
            <Column key={s} status={s} tasks={columns[s]} onOpen={open} />
          ))}
        </div>
        <DragOverlay dropAnimation={null}>{dragged ? <CardPreview task={dragged} /> : null}</DragOverlay>
      </DndContext>
      <Suspense fallback={null}>
        {taskId && <TaskPanel projectId={project.id} taskId={taskId} tasks={tasks!} onClose={closeTask} />}
        {creating && <TaskEditor projectId={project.id} onClose={closeCreate} onSaved={(id) => { closeCreate(); open(id); }} />}
      </Suspense>
    </>
  );
}
