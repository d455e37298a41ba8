// Tasks of every project that wait for a planned time or recur, with the
// state their schedule is in.
import { useQueries } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router-dom';
import { api } from '../../api/endpoints';
import { useProjects } from '../../api/lists';
import { formatTime } from '../../components/time';

export function PlannedTasks() {
  const { t, i18n } = useTranslation();
  const { projects } = useProjects();
  const lists = useQueries({
    queries: projects.map((p) => ({ queryKey: ['tasks', p.id], queryFn: () => api.tasks(p.id), staleTime: 15_000 })),
  });
  const names = new Map(projects.map((p) => [p.id, p.name]));
  const tasks = lists
    .flatMap((l) => l.data ?? [])
    .filter((task) => task.planned_time || task.planned_date || task.recurrence_rule)
    .sort((a, b) => (a.planned_time ?? a.planned_date ?? '').localeCompare(b.planned_time ?? b.planned_date ?? ''));
  return (
    <section aria-labelledby="planned-title">
      <h2 id="planned-title">{t('planning.tasks.title')}</h2>
      {tasks.length === 0 ? (
        <p className="hint">{t('planning.tasks.empty')}</p>
      ) : (
        <table className="table" aria-labelledby="planned-title">
          <thead>
            <tr>
              <th scope="col">{t('planning.tasks.task')}</th>
              <th scope="col">{t('planning.tasks.project')}</th>
              <th scope="col">{t('planning.tasks.planned')}</th>
              <th scope="col">{t('planning.tasks.recurrence')}</th>
              <th scope="col">{t('planning.tasks.state')}</th>
            </tr>
          </thead>
          <tbody>
            {tasks.map((task) => (
              <tr key={task.id}>
                <th scope="row">
                  <Link to={`/projects/${task.project_id}/tasks/${task.id}`}>{task.title}</Link>
                </th>
                <td>{names.get(task.project_id)}</td>
                <td>{task.planned_time ? formatTime(task.planned_time, i18n.language) : task.planned_date}</td>
                <td>{task.recurrence_rule && <code>{task.recurrence_rule}</code>}</td>
                <td>
                  {task.schedule_status ? <span className={`badge status-${task.schedule_status}`}>{task.schedule_status}</span> : t('planning.tasks.none')}
                  {task.schedule_error && <div className="form-error">{task.schedule_error}</div>}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}
