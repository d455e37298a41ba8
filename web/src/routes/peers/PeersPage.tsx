// Peer-to-peer: the switch and its settings, this machine's key and
// addresses, the peers found on the local network, linking one after
// comparing its key, the peers linked now and revoking them, and what a
// linked peer can do here.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { api } from '../../api/endpoints';
import { peersApi, type DiscoveredPeer, type P2pSettings } from '../../api/peers';
import { settingsApi } from '../../api/settings';
import { queryClient } from '../../api/queryClient';
import { Dialog } from '../../components/Dialog';
import { Loading } from '../../components/Loading';
import { errorText, notify, notifyError } from '../../components/toast';
import './peers.css';

const infoKey = ['network', 'info'];
const peersKey = ['network', 'peers'];

// A key in groups of eight, easier to read aloud and compare.
export function groupedKey(key: string): string {
  return key.match(/.{1,8}/g)?.join(' ') ?? key;
}

export default function PeersPage() {
  const { t } = useTranslation();
  const network = useQuery({ queryKey: infoKey, queryFn: peersApi.networkInfo, refetchInterval: 5000 });
  const on = !!network.data?.p2p_node_id;
  const peers = useQuery({ queryKey: peersKey, queryFn: peersApi.peers, refetchInterval: 2000, enabled: on });
  const [comparing, setComparing] = useState<DiscoveredPeer | null>(null);
  const unlink = useMutation({
    mutationFn: peersApi.unlink,
    onSuccess: () => void queryClient.invalidateQueries({ queryKey: peersKey }),
    onError: notifyError,
  });
  const linkedIds = new Set(peers.data?.connected.map((p) => p.id));

  return (
    <section className="page" aria-labelledby="peers-title">
      <h2 id="peers-title">{t('peers.title')}</h2>
      <P2pSwitch />
      {network.isPending && <Loading />}
      {network.error && <p role="alert">{errorText(network.error)}</p>}
      {network.data && (
        <section aria-labelledby="this-machine">
          <h3 id="this-machine">{t('peers.thisMachine')}</h3>
          <dl className="facts">
            <dt>{t('peers.key')}</dt>
            <dd>{network.data.p2p_node_id ? <code className="peer-key">{groupedKey(network.data.p2p_node_id)}</code> : t('peers.off')}</dd>
            <dt>{t('peers.addresses')}</dt>
            <dd>{network.data.local_ips.join(', ') || '—'}</dd>
            <dt>{t('peers.apiPort')}</dt>
            <dd>{network.data.backend_port || '—'}</dd>
            <dt>{t('peers.lan')}</dt>
            <dd>{network.data.lan_accessible ? t('peers.lanYes') : t('peers.lanNo')}</dd>
          </dl>
        </section>
      )}
      {on && peers.data && (
        <>
          <section aria-labelledby="found-title">
            <h3 id="found-title">{t('peers.found')}</h3>
            {peers.data.discovered.length === 0 && <p className="hint">{t('peers.noneFound')}</p>}
            <ul className="plain-list" aria-labelledby="found-title">
              {peers.data.discovered.map((p) => (
                <li key={p.endpoint_id} className="peer">
                  <span>
                    <strong>{p.display_name ?? t('peers.unnamed')}</strong>{' '}
                    <span className="hint">
                      {p.addr} · {t(`peers.source.${p.source}`)}
                    </span>
                    <br />
                    <code className="peer-key">{groupedKey(p.endpoint_id)}</code>
                  </span>
                  {linkedIds.has(p.endpoint_id) ? (
                    <span className="badge">{t('peers.linked')}</span>
                  ) : (
                    <button type="button" onClick={() => setComparing(p)}>
                      {t('peers.link')}
                    </button>
                  )}
                </li>
              ))}
            </ul>
          </section>
          <section aria-labelledby="linked-title">
            <h3 id="linked-title">{t('peers.linkedPeers')}</h3>
            {peers.data.connected.length === 0 && <p className="hint">{t('peers.noneLinked')}</p>}
            <ul className="plain-list" aria-labelledby="linked-title">
              {peers.data.connected.map((p) => (
                <li key={p.id} className="peer">
                  <span>
                    <strong>{p.display_name ?? t('peers.unnamed')}</strong>{' '}
                    <span className="hint">
                      {p.connected ? t('peers.connected') : t('peers.notConnected')}
                      {p.latency_ms !== null ? ` · ${t('peers.latency', { ms: p.latency_ms })}` : ''}
                    </span>
                    <br />
                    <code className="peer-key">{groupedKey(p.id)}</code>
                  </span>
                  <button type="button" className="danger" onClick={() => unlink.mutate(p.id)}>
                    {t('peers.revoke')}
                  </button>
                </li>
              ))}
            </ul>
          </section>
        </>
      )}
      <section aria-labelledby="access-title">
        <h3 id="access-title">{t('peers.accessTitle')}</h3>
        <p>{t('peers.accessIntro')}</p>
        <ul>
          <li>{t('peers.accessProjects')}</li>
          <li>{t('peers.accessTasks')}</li>
          <li>{t('peers.accessCounts')}</li>
        </ul>
        <p className="hint">{t('peers.accessNot')}</p>
      </section>
      {comparing && network.data?.p2p_node_id && (
        <LinkDialog peer={comparing} ownKey={network.data.p2p_node_id} onClose={() => setComparing(null)} />
      )}
    </section>
  );
}

// Linking admits the peer; the link is made once the other machine has
// linked this one too, so both sides compare keys before they agree.
function LinkDialog({ peer, ownKey, onClose }: { peer: DiscoveredPeer; ownKey: string; onClose: () => void }) {
  const { t } = useTranslation();
  const link = useMutation({
    mutationFn: () => peersApi.link(peer.endpoint_id),
    onSuccess: () => {
      notify(t('peers.linkedNow'));
      void queryClient.invalidateQueries({ queryKey: peersKey });
      onClose();
    },
  });
  return (
    <Dialog title={t('peers.compareTitle')} onClose={onClose}>
      <p>{t('peers.compareText')}</p>
      <dl className="facts">
        <dt>{t('peers.theirKey')}</dt>
        <dd>
          <code className="peer-key">{groupedKey(peer.endpoint_id)}</code>
        </dd>
        <dt>{t('peers.ourKey')}</dt>
        <dd>
          <code className="peer-key">{groupedKey(ownKey)}</code>
        </dd>
      </dl>
      {link.error && (
        <p className="form-error" role="alert">
          {t('peers.linkFailed', { reason: errorText(link.error) })}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" onClick={onClose}>
          {t('peers.cancel')}
        </button>
        <button type="button" className="primary" disabled={link.isPending} onClick={() => link.mutate()}>
          {link.error ? t('peers.tryAgain') : t('peers.keysMatch')}
        </button>
      </div>
    </Dialog>
  );
}

function P2pSwitch() {
  const { t } = useTranslation();
  const info = useQuery({ queryKey: ['info'], queryFn: api.info });
  const channels = info.data?.config.channels;
  const [relay, setRelay] = useState<string | null>(null);
  const save = useMutation({
    mutationFn: async (next: P2pSettings) => {
      const fresh = await api.info();
      await settingsApi.saveConfig({ ...fresh.config, channels: { ...fresh.config.channels, p2p: next } });
      await queryClient.invalidateQueries({ queryKey: ['info'] });
    },
    onSuccess: () => {
      setRelay(null);
      // The transport starts or stops in the background after the save.
      window.setTimeout(() => void queryClient.invalidateQueries({ queryKey: infoKey }), 500);
    },
  });
  // The switches show what is being saved until the settings are read back.
  const p2p = save.isPending ? save.variables : channels?.p2p;
  if (!p2p) return info.error ? <p role="alert">{errorText(info.error)}</p> : null;
  return (
    <form
      className="form p2p-settings"
      aria-label={t('peers.settings')}
      onSubmit={(e) => {
        e.preventDefault();
        save.mutate({ ...p2p, relay_url: relay?.trim() ? relay.trim() : null });
      }}
    >
      <label className="check">
        <input type="checkbox" checked={p2p.enabled} onChange={(e) => save.mutate({ ...p2p, enabled: e.target.checked })} />
        {t('peers.enabled')}
      </label>
      <label className="check">
        <input
          type="checkbox"
          checked={p2p.mdns_enabled}
          onChange={(e) => save.mutate({ ...p2p, mdns_enabled: e.target.checked })}
        />
        {t('peers.mdns')}
      </label>
      <div className="inline-form">
        <label>
          {t('peers.relay')}
          <input
            type="url"
            value={relay ?? p2p.relay_url ?? ''}
            placeholder={t('peers.relayDefault')}
            onChange={(e) => setRelay(e.target.value)}
          />
        </label>
        <button type="submit" disabled={relay === null || save.isPending}>
          {t('peers.saveRelay')}
        </button>
      </div>
      <p className="hint">{t('peers.restartNote')}</p>
      {save.error && (
        <p className="form-error" role="alert">
          {errorText(save.error)}
        </p>
      )}
    </form>
  );
}
