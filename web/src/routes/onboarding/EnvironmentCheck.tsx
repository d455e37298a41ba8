// Whether this machine can run the coding agents: git, Node.js and npm's
// registry as the set-up check finds them, with the installs it offers and
// their live progress, and the agents recommended for the region with
// whether each is installed and signed in.
import { useQueries, useQuery } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { queryClient } from '../../api/queryClient';
import {
  settingsApi,
  type EnvironmentCheck as Check,
  type InstallProgress,
  type SetupAction,
} from '../../api/settings';
import { errorText } from '../../components/toast';
import { AvailabilityBadge } from '../settings/AgentsSettings';
import '../settings/settings.css';

interface Props {
  chosenAgent?: string;
  onPickAgent?: (agent: string) => void;
}

export default function EnvironmentCheck({ chosenAgent, onPickAgent }: Props) {
  const { t } = useTranslation();
  const id = useId();
  const check = useQuery({ queryKey: ['environment-check'], queryFn: settingsApi.environmentCheck, staleTime: Infinity });
  const e = (k: string, values: Record<string, string> = {}) => t(`settings.setup.${k}`, values);
  return (
    <section className="settings-card" aria-labelledby={id} aria-busy={check.isFetching || undefined}>
      <h3 id={id}>{e('title')}</h3>
      {check.isPending && (
        <p role="status" className="hint">
          {e('checking')}
        </p>
      )}
      {check.isError && <p className="form-error">{errorText(check.error)}</p>}
      {check.data && <Findings check={check.data} />}
      <button
        type="button"
        disabled={check.isFetching}
        onClick={() => void queryClient.invalidateQueries({ queryKey: ['environment-check'] })}
      >
        {e('again')}
      </button>
      {check.data && <Agents region={check.data.network_region} chosen={chosenAgent} onPick={onPickAgent} />}
    </section>
  );
}

function Findings({ check }: { check: Check }) {
  const { t } = useTranslation();
  const e = (k: string, values: Record<string, string> = {}) => t(`settings.setup.${k}`, values);
  const node = check.node;
  const npm = check.npm_registry;
  return (
    <>
      <dl className="facts">
        <dt>Git</dt>
        <dd className={check.git.status === 'FOUND' ? 'ok-text' : 'form-error'}>
          {check.git.status === 'FOUND' ? e('found', { version: check.git.version }) : e('gitMissing')}
        </dd>
        <dt>Node.js</dt>
        <dd className={node.status === 'FOUND' ? 'ok-text' : 'form-error'}>
          {node.status === 'FOUND' && e('nodeFound', { version: node.version, path: node.path })}
          {node.status === 'NOT_FOUND' && e('nodeMissing')}
          {node.status === 'VERSION_TOO_OLD' && e('nodeOld', { version: node.version, minimum: node.minimum })}
        </dd>
        <dt>{e('registry')}</dt>
        <dd>
          {npm.status === 'OFFICIAL' && npm.url}
          {npm.status === 'MIRROR' && `${npm.url} (${npm.name})`}
          {npm.status === 'NOT_APPLICABLE' && e('registryUnknown')}
        </dd>
        <dt>{e('region')}</dt>
        <dd>{e(`regions.${check.network_region}`)}</dd>
      </dl>
      {check.required_actions.length > 0 ? (
        <Install actions={check.required_actions} region={check.network_region} />
      ) : (
        <p className="ok-text">{e('nothingToDo')}</p>
      )}
    </>
  );
}

function Install({ actions, region }: { actions: SetupAction[]; region: Check['network_region'] }) {
  const { t } = useTranslation();
  const [chosen, setChosen] = useState<SetupAction[]>(actions);
  const [steps, setSteps] = useState<Record<string, InstallProgress>>({});
  const [outcome, setOutcome] = useState<{ ok: boolean; text: string } | null>(null);
  const [running, setRunning] = useState(false);
  const e = (k: string, values: Record<string, string> = {}) => t(`settings.setup.${k}`, values);
  const run = async () => {
    setRunning(true);
    setSteps({});
    setOutcome(null);
    try {
      for await (const ev of settingsApi.install(chosen, region)) {
        if (ev.event === 'progress') {
          const p = JSON.parse(ev.data) as InstallProgress;
          setSteps((s) => ({ ...s, [p.action]: p }));
        } else if (ev.event === 'error') setOutcome({ ok: false, text: ev.data });
        else if (ev.event === 'done') setOutcome({ ok: true, text: e('installed') });
      }
    } catch (err) {
      setOutcome({ ok: false, text: errorText(err) });
    } finally {
      setRunning(false);
      void queryClient.invalidateQueries({ queryKey: ['environment-check'] });
    }
  };
  return (
    <fieldset>
      <legend>{e('actions')}</legend>
      {actions.map((a) => (
        <label key={a} className="radio">
          <input
            type="checkbox"
            checked={chosen.includes(a)}
            onChange={(ev) => setChosen((c) => (ev.target.checked ? [...c, a] : c.filter((x) => x !== a)))}
          />
          {e(`action.${a}`)}
        </label>
      ))}
      <button type="button" className="primary" disabled={running || chosen.length === 0} onClick={() => void run()}>
        {e('run')}
      </button>
      {Object.values(steps).map((p) => (
        <div key={p.action}>
          <span>{p.message}</span> <progress max={100} value={p.percent} aria-label={p.message} />
          {p.error && <span className="form-error"> {p.error}</span>}
        </div>
      ))}
      {outcome && (
        <p role={outcome.ok ? 'status' : 'alert'} className={outcome.ok ? 'ok-text' : 'form-error error-detail'}>
          {outcome.text}
        </p>
      )}
    </fieldset>
  );
}

function Agents({ region, chosen, onPick }: { region: Check['network_region']; chosen?: string; onPick?: (a: string) => void }) {
  const { t } = useTranslation();
  const recommendations = useQuery({
    queryKey: ['agent-recommendations', region],
    queryFn: () => settingsApi.agentRecommendations(region),
  });
  const list = recommendations.data ?? [];
  const checks = useQueries({
    queries: list.map((r) => ({
      queryKey: ['agent-availability', r.agent],
      queryFn: () => settingsApi.agentAvailability(r.agent),
      staleTime: 60_000,
    })),
  });
  const e = (k: string) => t(`settings.setup.${k}`);
  return (
    <fieldset>
      <legend>{e('agents')}</legend>
      <ul className="plain-list">
        {list.map((r, i) => (
          <li key={r.agent} className="agent-choice">
            <label className="radio">
              {onPick && (
                <input type="radio" name="first-agent" checked={chosen === r.agent} onChange={() => onPick(r.agent)} />
              )}
              <strong>{t(`settings.agentName.${r.agent}`)}</strong>
            </label>
            {r.recommended && <span className="badge badge-ok">{e('recommended')}</span>}
            <AvailabilityBadge availability={checks[i]?.data} />
            <span className="hint">{t(r.reason_key, { defaultValue: '' })}</span>
          </li>
        ))}
      </ul>
      <p className="hint">{e('signIn')}</p>
    </fieldset>
  );
}
