// Moving a picked-up card with the keyboard: left and right name the
// neighbouring column as the drop target, one key press one column. The
// target is kept here rather than found from where the card is drawn, since
// the sensor may scroll the board instead of moving the card.
import type { CollisionDetection, KeyboardCoordinateGetter, UniqueIdentifier } from '@dnd-kit/core';

export interface KeyboardTarget {
  current: UniqueIdentifier | null;
}

export function columnKeys(order: UniqueIdentifier[], target: KeyboardTarget): KeyboardCoordinateGetter {
  return (event, { context, currentCoordinates }) => {
    if (event.code !== 'ArrowRight' && event.code !== 'ArrowLeft') return undefined;
    event.preventDefault();
    const index = target.current === null ? -1 : order.indexOf(target.current);
    const next = order[index + (event.code === 'ArrowRight' ? 1 : -1)];
    if (index < 0 || next === undefined) return currentCoordinates;
    target.current = next;
    const rect = context.droppableRects.get(next);
    const dragged = context.collisionRect;
    if (!rect || !dragged) return currentCoordinates;
    return { x: rect.left + (rect.width - dragged.width) / 2, y: currentCoordinates.y };
  };
}

// The column under the pointer; without a pointer (the keyboard), the target the keys chose.
export function columnCollision(target: KeyboardTarget, pointer: CollisionDetection): CollisionDetection {
  return (args) => {
    if (!args.pointerCoordinates && target.current !== null) {
      const id = target.current;
      return args.droppableContainers.some((c) => c.id === id) ? [{ id }] : [];
    }
    return pointer(args);
  };
}
