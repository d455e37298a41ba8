// What a monitor's scans found: each event with its severity and status,
// moved through triage by hand.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { signalsApi, type SignalMonitor } from '../../api/signals';
import { queryClient } from '../../api/queryClient';
import { notifyError } from '../../components/toast';

export const statuses = ['new', 'triaged', 'planned', 'executing', 'resolved', 'ignored'];

export function SignalEvents({ monitor }: { monitor: SignalMonitor }) {
  const { t } = useTranslation();
  const events = useQuery({ queryKey: ['signal-events', monitor.id], queryFn: () => signalsApi.events(monitor.id) });
  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: ['signal-events', monitor.id] });
    void queryClient.invalidateQueries({ queryKey: ['signal-inbox'] });
  };
  const move = useMutation({
    mutationFn: ({ id, status }: { id: string; status: string }) => signalsApi.updateEvent(id, status),
    onSuccess: refresh,
    onError: notifyError,
  });
  const remove = useMutation({ mutationFn: signalsApi.deleteEvent, onSuccess: refresh, onError: notifyError });
  return (
    <div>
      <h4>{t('signals.events')}</h4>
      {events.data?.length === 0 && <p className="hint">{t('signals.noEvents')}</p>}
      {!!events.data?.length && (
        <table className="ks-table" aria-label={t('signals.eventsOf', { name: monitor.name })}>
          <thead>
            <tr>
              <th>{t('signals.severity')}</th>
              <th>{t('signals.eventTitle')}</th>
              <th>{t('signals.eventType')}</th>
              <th>{t('signals.status')}</th>
              <th>
                <span className="visually-hidden">{t('signals.actions')}</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {events.data.map((e) => (
              <tr key={e.id}>
                <td>
                  <span className={`badge severity-${e.severity}`}>{e.severity}</span>
                </td>
                <td>
                  {e.title}
                  {e.body && <div className="hint">{e.body}</div>}
                </td>
                <td>{e.event_type}</td>
                <td>
                  <select
                    aria-label={t('signals.statusOf', { title: e.title })}
                    value={e.status}
                    onChange={(ev) => move.mutate({ id: e.id, status: ev.target.value })}
                  >
                    {statuses.map((s) => (
                      <option key={s}>{s}</option>
                    ))}
                  </select>
                </td>
                <td>
                  <button type="button" className="icon" aria-label={t('signals.deleteEvent', { title: e.title })} onClick={() => remove.mutate(e.id)}>
                    ×
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
