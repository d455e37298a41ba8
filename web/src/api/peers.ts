// Peer-to-peer links as the local API shows them: how this machine is
// reached, the peers found on the network and those linked now, linking and
// unlinking. The switch and its settings live in the settings record.
import { request } from './client';
import type { Settings } from './settings';

export interface NetworkInfo {
  local_ips: string[];
  backend_port: number;
  frontend_port: number | null;
  lan_accessible: boolean;
  p2p_node_id: string | null;
}

export interface DiscoveredPeer {
  endpoint_id: string;
  display_name: string | null;
  addr: string;
  source: 'Mdns' | 'Relay' | 'Manual';
}

export interface ConnectedPeer {
  id: string;
  display_name: string | null;
  connected: boolean;
  latency_ms: number | null;
}

export interface PeersInfo {
  discovered: DiscoveredPeer[];
  connected: ConnectedPeer[];
}

// The settings' peer-to-peer part.
export type P2pSettings = Settings['channels']['p2p'];

export const peersApi = {
  networkInfo: () => request<NetworkInfo>('GET', '/api/network/info'),
  peers: () => request<PeersInfo>('GET', '/api/network/peers'),
  link: (peerId: string) => request<null>('POST', '/api/network/peers/connect', { peer_id: peerId }),
  unlink: (peerId: string) => request<null>('POST', `/api/network/peers/${encodeURIComponent(peerId)}/disconnect`),
};
