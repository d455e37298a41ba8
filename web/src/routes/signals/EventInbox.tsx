// The events of every monitor in one status (new ones first of all), to
// triage across projects.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { signalsApi } from '../../api/signals';
import { statuses } from './SignalEvents';

export function EventInbox() {
  const { t } = useTranslation();
  const [status, setStatus] = useState('new');
  const events = useQuery({ queryKey: ['signal-inbox', status], queryFn: () => signalsApi.eventsWithStatus(status) });
  return (
    <section className="ks-panel" aria-labelledby="inbox-title">
      <h3 id="inbox-title">{t('signals.inbox')}</h3>
      <div className="ks-toolbar">
        <label className="ks-field">
          {t('signals.status')}
          <select value={status} onChange={(e) => setStatus(e.target.value)}>
            {statuses.map((s) => (
              <option key={s}>{s}</option>
            ))}
          </select>
        </label>
      </div>
      {events.data?.length === 0 && <p className="hint">{t('signals.noEvents')}</p>}
      <ul className="plain-list" aria-label={t('signals.inbox')}>
        {events.data?.map((e) => (
          <li key={e.id} className="ks-head">
            <span className={`badge severity-${e.severity}`}>{e.severity}</span>
            <span>{e.title}</span>
            <span className="hint">{e.event_type}</span>
            <span className="hint">{e.created_at}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}
