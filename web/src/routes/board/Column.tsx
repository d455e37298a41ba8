// One status column: a drop target whose cards are virtualized, so a column
// of thousands renders only what is in view.
import { useDroppable } from '@dnd-kit/core';
import { useVirtualizer } from '@tanstack/react-virtual';
import { memo, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import type { TaskStatus, TaskWithAttemptStatus } from '../../api/records';
import { TaskCard } from './TaskCard';

interface Props {
  status: TaskStatus;
  tasks: TaskWithAttemptStatus[];
  onOpen: (id: string) => void;
}

export const Column = memo(function Column({ status, tasks, onOpen }: Props) {
  const { t } = useTranslation();
  const { setNodeRef, isOver } = useDroppable({ id: status });
  const scroller = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({
    count: tasks.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 76,
    overscan: 8,
    getItemKey: (i) => tasks[i]!.id,
  });
  const headingId = `column-${status}`;
  return (
    <section ref={setNodeRef} className={isOver ? 'column column-over' : 'column'} aria-labelledby={headingId} data-status={status}>
      <header className="column-header">
        <h2 id={headingId}>{t(`status.${status}`)}</h2>
        <span className="column-count" aria-label={t('board.count', { count: tasks.length })}>
          {tasks.length}
        </span>
      </header>
      <div ref={scroller} className="column-body">
        {tasks.length === 0 && <p className="column-empty">{t('board.empty')}</p>}
        <div role={tasks.length ? 'list' : undefined} aria-labelledby={headingId} style={{ height: virtual.getTotalSize(), position: 'relative' }}>
          {virtual.getVirtualItems().map((item) => (
            <div
              key={item.key}
              role="listitem"
              data-index={item.index}
              ref={virtual.measureElement}
              className="card-slot"
              style={{ transform: `translateY(${item.start}px)` }}
            >
              <TaskCard task={tasks[item.index]!} onOpen={onOpen} settled={!virtual.isScrolling} />
            </div>
          ))}
        </div>
      </div>
    </section>
  );
});
