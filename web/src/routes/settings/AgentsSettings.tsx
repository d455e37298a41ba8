// The coding agents: whether each is installed and signed in, its variants,
// models and MCP servers, and the whole profiles document as text.
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router-dom';
import { agentNames, settingsApi, type Availability } from '../../api/settings';
import { McpServers } from './McpServers';
import { Models } from './Models';
import { ProfileEditor } from './ProfileEditor';
import { RawProfiles } from './RawProfiles';

export function AvailabilityBadge({ availability }: { availability: Availability | undefined }) {
  const { t } = useTranslation();
  if (!availability) return <span className="badge">{t('settings.agents.checking')}</span>;
  const cls = availability.type === 'NOT_FOUND' ? 'badge badge-failed' : 'badge badge-ok';
  return <span className={cls}>{t(`settings.agents.availability.${availability.type}`)}</span>;
}

export default function AgentsSettings() {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const agent = agentNames.find((a) => a === params.get('agent')) ?? 'CLAUDE_CODE';
  // One probe of every agent; an agent it leaves out was not found.
  const available = useQuery({ queryKey: ['agents-available'], queryFn: settingsApi.availableAgents, staleTime: 60_000 });
  const availability = (a: string): Availability | undefined =>
    available.data ? (available.data.find((x) => x.executor === a)?.availability ?? { type: 'NOT_FOUND' }) : undefined;
  return (
    <div className="settings-agents">
      <nav aria-label={t('settings.agents.list')}>
        <ul className="plain-list agent-list">
          {agentNames.map((a) => (
            <li key={a}>
              <button
                type="button"
                aria-current={a === agent ? 'true' : undefined}
                onClick={() => setParams({ agent: a }, { replace: true })}
              >
                <span>{t(`settings.agentName.${a}`)}</span>
                <AvailabilityBadge availability={availability(a)} />
              </button>
            </li>
          ))}
        </ul>
      </nav>
      <div className="settings-agent">
        <h3>{t(`settings.agentName.${agent}`)}</h3>
        <p className="hint">{t('settings.agents.signInHint')}</p>
        <ProfileEditor key={agent} agent={agent} />
        <Models agent={agent} />
        <McpServers agent={agent} />
        <RawProfiles />
      </div>
    </div>
  );
}
