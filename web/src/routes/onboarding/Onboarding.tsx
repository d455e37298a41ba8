// The first run: the disclaimer, the choice about usage data, the machine's
// readiness and the first agent, then the first project.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Navigate, useNavigate } from 'react-router-dom';
import type { Settings } from '../../api/settings';
import { Loading } from '../../components/Loading';
import { reportToLog } from '../../shell/desktop';
import { errorText } from '../../components/toast';
import { Toggle } from '../settings/fields';
import { useSaveSettings, useSystemInfo } from '../settings/useSettings';
import EnvironmentCheck from './EnvironmentCheck';
import { needsFirstRun } from './firstRun';
import '../settings/settings.css';

const steps = ['disclaimer', 'analytics', 'environment', 'project'] as const;

export default function Onboarding() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const info = useSystemInfo();
  const save = useSaveSettings();
  const [step, setStep] = useState<number | null>(null);
  const [draft, setDraft] = useState<Settings | null>(null);
  const config = info.data?.config;
  // A fresh installation opens here instead of on the board.
  const shown = !!config && needsFirstRun(config);
  useEffect(() => {
    if (shown) reportToLog('web UI ready: first run shown');
  }, [shown]);
  if (!config) return <Loading />;
  const current = draft ?? config;
  // Finished in another window, or opened by its address: nothing to do here.
  if (!needsFirstRun(config) && !save.isPending && !save.isSuccess) return <Navigate to="/" replace />;
  const at = step ?? (config.disclaimer_acknowledged ? 1 : 0);
  const name = steps[at]!;
  const o = (k: string, values: Record<string, string | number> = {}) => t(`onboarding.${k}`, values);

  const next = (patch: Partial<Settings>, then: () => void) =>
    save.mutate({ ...current, ...patch }, { onSuccess: (saved) => (setDraft(saved), then()) });
  const finish = (to: string) => next({ onboarding_acknowledged: true }, () => navigate(to, { replace: true }));

  return (
    <main id="main" className="onboarding" aria-labelledby="onboarding-title">
      <p className="hint">{o('step', { n: at + 1, of: steps.length })}</p>
      <h1 id="onboarding-title">{o(`${name}.title`)}</h1>
      {name === 'disclaimer' && (
        <>
          <p>{o('disclaimer.text')}</p>
          <p>{o('disclaimer.more')}</p>
          <div className="settings-actions">
            <button type="button" className="primary" onClick={() => next({ disclaimer_acknowledged: true }, () => setStep(1))}>
              {o('disclaimer.accept')}
            </button>
          </div>
        </>
      )}
      {name === 'analytics' && (
        <>
          <p>{o('analytics.text')}</p>
          <Toggle
            label={o('analytics.toggle')}
            hint={o('analytics.hint')}
            checked={current.analytics_enabled}
            onChange={(v) => setDraft({ ...current, analytics_enabled: v })}
          />
          <div className="settings-actions">
            <button type="button" className="primary" onClick={() => next({}, () => setStep(2))}>
              {o('continue')}
            </button>
          </div>
        </>
      )}
      {name === 'environment' && (
        <>
          <p>{o('environment.text')}</p>
          <EnvironmentCheck
            chosenAgent={current.executor_profile.executor}
            onPickAgent={(executor) => setDraft({ ...current, executor_profile: { executor, variant: null } })}
          />
          <div className="settings-actions">
            <button type="button" onClick={() => setStep(1)}>
              {o('back')}
            </button>
            <button type="button" className="primary" onClick={() => next({}, () => setStep(3))}>
              {o('continue')}
            </button>
          </div>
        </>
      )}
      {name === 'project' && (
        <>
          <p>{o('project.text')}</p>
          <div className="settings-actions">
            <button type="button" onClick={() => finish('/')}>
              {o('project.skip')}
            </button>
            <button type="button" className="primary" onClick={() => finish('/projects/new')}>
              {o('project.create')}
            </button>
          </div>
        </>
      )}
      {save.error && (
        <p className="form-error" role="alert">
          {errorText(save.error)}
        </p>
      )}
    </main>
  );
}
