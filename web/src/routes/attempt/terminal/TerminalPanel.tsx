// A shell in the attempt's worktree: xterm over the terminal socket, whose
// frames carry the bytes both ways as base64 and the size as it changes.
// Loaded only when the terminal is first opened.
import { FitAddon } from '@xterm/addon-fit';
import { Terminal } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { changeStreams } from '../../../api/changes';

type State = 'connecting' | 'open' | 'closed';

function toBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

function fromBase64(data: string): Uint8Array {
  const text = atob(data);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

function socketUrl(path: string): string {
  const url = new URL(path, window.location.href);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  return url.toString();
}

export default function TerminalPanel({ attemptId }: { attemptId: string }) {
  const { t } = useTranslation();
  const host = useRef<HTMLDivElement>(null);
  const [state, setState] = useState<State>('connecting');
  const [error, setError] = useState<string | null>(null);
  const [generation, setGeneration] = useState(0);

  useEffect(() => {
    const term = new Terminal({ cursorBlink: true, fontSize: 13, scrollback: 5000, screenReaderMode: true });
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.open(host.current!);
    fit.fit();
    setState('connecting');
    setError(null);
    const socket = new WebSocket(socketUrl(changeStreams.terminal(attemptId, term.cols, term.rows)));
    const encoder = new TextEncoder();
    const send = (frame: object) => socket.readyState === WebSocket.OPEN && socket.send(JSON.stringify(frame));
    socket.onopen = () => {
      setState('open');
      term.focus();
    };
    socket.onmessage = (event) => {
      if (typeof event.data !== 'string') return;
      const frame = JSON.parse(event.data) as { type: 'output'; data: string } | { type: 'error'; message: string };
      if (frame.type === 'output') term.write(fromBase64(frame.data));
      else setError(frame.message);
    };
    socket.onclose = () => setState('closed');
    const input = term.onData((text) => send({ type: 'input', data: toBase64(encoder.encode(text)) }));
    const binary = term.onBinary((text) => send({ type: 'input', data: btoa(text) }));
    const resize = term.onResize(({ cols, rows }) => send({ type: 'resize', cols, rows }));
    const observer = new ResizeObserver(() => fit.fit());
    observer.observe(host.current!);
    return () => {
      observer.disconnect();
      input.dispose();
      binary.dispose();
      resize.dispose();
      socket.onclose = null;
      socket.close();
      term.dispose();
    };
  }, [attemptId, generation]);

  return (
    <section className="terminal-panel" aria-label={t('changes.terminal.title')}>
      <div className="terminal-bar">
        <span className="hint" role="status">
          {t(`changes.terminal.state.${state}`)}
        </span>
        {state === 'closed' && (
          <button type="button" onClick={() => setGeneration((g) => g + 1)}>
            {t('changes.terminal.restart')}
          </button>
        )}
      </div>
      {error && <p role="alert">{error}</p>}
      <div ref={host} className="terminal-host" />
    </section>
  );
}
