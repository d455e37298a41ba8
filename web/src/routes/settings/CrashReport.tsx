// Telling the developers about a crash: what failed and how, with the
// version and the system filled in.
import { useMutation } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { settingsApi } from '../../api/settings';
import { errorText } from '../../components/toast';
import { useSystemInfo } from './useSettings';

export function CrashReport() {
  const { t } = useTranslation();
  const id = useId();
  const info = useSystemInfo();
  const [kind, setKind] = useState('');
  const [message, setMessage] = useState('');
  const [stack, setStack] = useState('');
  const send = useMutation({
    mutationFn: () => {
      const env = info.data?.environment;
      return settingsApi.crashReport({
        platform: 'web',
        error_type: kind.trim(),
        error_message: message.trim(),
        stack_trace: stack.trim() || null,
        app_version: info.data?.config.last_app_version ?? null,
        os_info: env ? `${env.os_type} ${env.os_version} ${env.os_architecture}` : null,
      });
    },
    onSuccess: () => (setKind(''), setMessage(''), setStack('')),
  });
  const c = (k: string) => t(`settings.crash.${k}`);
  return (
    <form
      className="settings-card form"
      aria-labelledby={id}
      onSubmit={(e) => {
        e.preventDefault();
        if (kind.trim() && message.trim()) send.mutate();
      }}
    >
      <h3 id={id}>{c('title')}</h3>
      <p className="hint">{c('hint')}</p>
      <label>
        {c('kind')}
        <input value={kind} onChange={(e) => setKind(e.target.value)} required />
      </label>
      <label>
        {c('message')}
        <textarea rows={2} value={message} onChange={(e) => setMessage(e.target.value)} required />
      </label>
      <label>
        {c('stack')}
        <textarea className="code-editor" rows={3} value={stack} onChange={(e) => setStack(e.target.value)} />
      </label>
      <button type="submit" disabled={send.isPending || !kind.trim() || !message.trim()}>
        {c('send')}
      </button>
      {send.isSuccess && <p role="status">{c('sent')}</p>}
      {send.error && (
        <p className="form-error" role="alert">
          {errorText(send.error)}
        </p>
      )}
    </form>
  );
}
