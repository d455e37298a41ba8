import { afterEach, describe, expect, it, vi } from 'vitest';
import { postEvents } from './settings';

// A reply whose body arrives in the given pieces, as a network delivers it.
function streamed(pieces: string[], status = 200): Response {
  const body = new ReadableStream<Uint8Array>({
    start(c) {
      for (const p of pieces) c.enqueue(new TextEncoder().encode(p));
      c.close();
    },
  });
  return new Response(body, { status, headers: { 'Content-Type': 'text/event-stream' } });
}

async function collect(gen: AsyncGenerator<{ event: string; data: string }>) {
  const out = [];
  for await (const e of gen) out.push(e);
  return out;
}

describe('server-sent events of a POST', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('reads events split anywhere, several data lines joined, comments skipped', async () => {
    const fetch = vi.fn().mockResolvedValue(
      streamed([
        'event: progress\ndata: {"percent":',
        '10}\n\n: keep-alive\n\nev',
        'ent: error\r\ndata: line one\r\ndata: line two\r\n\r\n',
        'event: done\ndata: ok\n\n',
      ]),
    );
    vi.stubGlobal('fetch', fetch);
    const events = await collect(postEvents('/api/setup/install', { actions: [] }));
    expect(events).toEqual([
      { event: 'progress', data: '{"percent":10}' },
      { event: 'error', data: 'line one\nline two' },
      { event: 'done', data: 'ok' },
    ]);
    expect(fetch.mock.calls[0]![1]).toMatchObject({ method: 'POST', body: '{"actions":[]}' });
  });

  it('refuses with the server’s words when the stream does not start', async () => {
    vi.stubGlobal('fetch', vi.fn().mockResolvedValue(new Response('Failed to deserialize the JSON body', { status: 422 })));
    await expect(collect(postEvents('/api/setup/install', {}))).rejects.toMatchObject({
      status: 422,
      message: 'Failed to deserialize the JSON body',
    });
  });
});
