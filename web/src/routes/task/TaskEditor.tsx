// Creating or editing a task: every field the task records carry that a
// person sets (title, description with images, status, planned date and
// time, recurrence rule).
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { api } from '../../api/endpoints';
import type { Task, TaskStatus } from '../../api/records';
import { Dialog } from '../../components/Dialog';
import { errorText } from '../../components/toast';
import { statuses } from '../board/columns';
import { MarkdownField } from './MarkdownField';

interface Props {
  projectId: string;
  task?: Task;
  onClose: () => void;
  onSaved: (id: string) => void;
}

// "2026-03-01T09:30" in local time from a stored time, and back.
export function toLocalInput(iso: string | null): string {
  if (!iso) return '';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}
export function fromLocalInput(value: string): string | null {
  return value ? new Date(value).toISOString() : null;
}

export default function TaskEditor({ projectId, task, onClose, onSaved }: Props) {
  const { t } = useTranslation();
  const [title, setTitle] = useState(task?.title ?? '');
  const [description, setDescription] = useState(task?.description ?? '');
  const [status, setStatus] = useState<TaskStatus>(task?.status ?? 'todo');
  const [plannedDate, setPlannedDate] = useState(task?.planned_date ?? '');
  const [plannedTime, setPlannedTime] = useState(toLocalInput(task?.planned_time ?? null));
  const [recurrence, setRecurrence] = useState(task?.recurrence_rule ?? '');
  const [added, setAdded] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const existing = useQuery({
    queryKey: ['task-images', task?.id],
    queryFn: () => api.taskImages(task!.id),
    enabled: !!task,
  });

  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    if (!title.trim()) return setError(t('task.titleRequired'));
    if (recurrence.trim()) {
      try {
        JSON.parse(recurrence);
      } catch {
        return setError(t('task.recurrenceInvalid'));
      }
    }
    setError(null);
    setSaving(true);
    const fields = {
      title: title.trim(),
      description,
      planned_date: plannedDate || null,
      planned_time: fromLocalInput(plannedTime),
      recurrence_rule: recurrence.trim() || null,
    };
    try {
      if (task) {
        const images = added.length ? [...(existing.data ?? []).map((i) => i.id), ...added] : undefined;
        await api.updateTask(task.id, { ...fields, status, ...(images ? { image_ids: images } : {}) });
        onSaved(task.id);
      } else {
        const created = await api.createTask({
          ...fields,
          project_id: projectId,
          status,
          image_ids: added.length ? added : null,
        });
        onSaved(created.id);
      }
    } catch (err) {
      setError(errorText(err));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog title={task ? t('task.edit') : t('task.create')} onClose={onClose} wide>
      <form className="form" onSubmit={submit} noValidate>
        <label>
          {t('task.title')}
          <input autoFocus value={title} onChange={(e) => setTitle(e.target.value)} required />
        </label>
        <MarkdownField
          projectId={projectId}
          value={description}
          onChange={setDescription}
          onImage={(image) => setAdded((a) => [...a, image.id])}
        />
        <div className="form-row">
          <label>
            {t('task.status')}
            <select value={status} onChange={(e) => setStatus(e.target.value as TaskStatus)}>
              {statuses.map((s) => (
                <option key={s} value={s}>
                  {t(`status.${s}`)}
                </option>
              ))}
            </select>
          </label>
          <label>
            {t('task.plannedDate')}
            <input type="date" value={plannedDate} onChange={(e) => setPlannedDate(e.target.value)} />
          </label>
          <label>
            {t('task.plannedTime')}
            <input type="datetime-local" value={plannedTime} onChange={(e) => setPlannedTime(e.target.value)} />
          </label>
        </div>
        <label>
          {t('task.recurrence')}
          <input value={recurrence} onChange={(e) => setRecurrence(e.target.value)} placeholder='{"freq":"weekly"}' />
        </label>
        {error && (
          <p className="form-error" role="alert">
            {error}
          </p>
        )}
        <div className="dialog-actions">
          <button type="button" onClick={onClose}>
            {t('task.cancel')}
          </button>
          <button type="submit" className="primary" disabled={saving}>
            {task ? t('task.save') : t('task.create')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
