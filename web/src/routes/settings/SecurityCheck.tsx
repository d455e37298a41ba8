// Whether a coding agent working in a worktree may run a command or write a
// file without asking: the backend's own policy answers.
import { useMutation } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { settingsApi } from '../../api/settings';
import { errorText } from '../../components/toast';

export function SecurityCheck() {
  const { t } = useTranslation();
  const id = useId();
  const [kind, setKind] = useState<'command' | 'path'>('command');
  const [subject, setSubject] = useState('');
  const [dir, setDir] = useState('');
  const evaluate = useMutation({
    mutationFn: () =>
      kind === 'command' ? settingsApi.evaluateCommand(subject, dir) : settingsApi.evaluatePath(subject, dir),
  });
  const s = (k: string) => t(`settings.security.${k}`);
  const verdict = evaluate.data;
  return (
    <form
      className="settings-card form"
      aria-labelledby={id}
      onSubmit={(e) => {
        e.preventDefault();
        if (subject.trim() && dir.trim()) evaluate.mutate();
      }}
    >
      <h3 id={id}>{s('title')}</h3>
      <p className="hint">{s('hint')}</p>
      <label>
        {s('workingDir')}
        <input value={dir} onChange={(e) => setDir(e.target.value)} />
      </label>
      <fieldset className="field-inline">
        <legend>{s('what')}</legend>
        <label className="radio">
          <input type="radio" name={`${id}-kind`} checked={kind === 'command'} onChange={() => setKind('command')} />
          {s('command')}
        </label>
        <label className="radio">
          <input type="radio" name={`${id}-kind`} checked={kind === 'path'} onChange={() => setKind('path')} />
          {s('path')}
        </label>
      </fieldset>
      <label>
        {kind === 'command' ? s('command') : s('path')}
        <input value={subject} onChange={(e) => setSubject(e.target.value)} />
      </label>
      <button type="submit" disabled={evaluate.isPending}>
        {s('evaluate')}
      </button>
      {verdict && (
        <p role="status" className={verdict.decision === 'allow' ? 'ok-text' : 'form-error'}>
          {s(`decision.${verdict.decision}`)}
          {'reason' in verdict && <>: {verdict.reason}</>}
        </p>
      )}
      {evaluate.error && (
        <p className="form-error" role="alert">
          {errorText(evaluate.error)}
        </p>
      )}
    </form>
  );
}
