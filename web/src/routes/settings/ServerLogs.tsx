// The backend's daily log files: one day, or the days of a range joined.
import { useQuery } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { settingsApi } from '../../api/settings';
import { errorText } from '../../components/toast';
import { formatBytes } from './format';

export function ServerLogs() {
  const { t } = useTranslation();
  const id = useId();
  const logs = useQuery({ queryKey: ['server-logs'], queryFn: settingsApi.serverLogs, retry: false });
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const l = (k: string, values: Record<string, string> = {}) => t(`settings.logs.${k}`, values);
  return (
    <section className="settings-card" aria-labelledby={id}>
      <h3 id={id}>{l('title')}</h3>
      {logs.isError && <p className="hint">{errorText(logs.error)}</p>}
      {logs.data?.length === 0 && <p className="hint">{l('none')}</p>}
      <ul className="plain-list">
        {logs.data?.map((f) => (
          <li key={f.filename} className="field-inline">
            <a href={settingsApi.serverLogUrl({ date: f.date })} download={f.filename}>
              {l('day', { date: f.date })}
            </a>
            <span className="hint">{formatBytes(f.size_bytes)}</span>
          </li>
        ))}
      </ul>
      <div className="inline-form">
        <label>
          {l('from')}
          <input type="date" value={from} onChange={(e) => setFrom(e.target.value)} />
        </label>
        <label>
          {l('to')}
          <input type="date" value={to} onChange={(e) => setTo(e.target.value)} />
        </label>
        <a
          className="button"
          href={settingsApi.serverLogUrl({ from_date: from || undefined, to_date: to || undefined })}
          download
        >
          {l('range')}
        </a>
      </div>
    </section>
  );
}
