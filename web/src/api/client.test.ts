import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError, query, request } from './client';

function reply(status: number, body: unknown, raw = false) {
  return new Response(raw ? String(body) : JSON.stringify(body), { status });
}

describe('request', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['data of a success', reply(200, { success: true, data: { id: 1 }, message: null }), { id: 1 }, null],
    ['the API words a refusal', reply(400, { success: false, data: null, message: 'Project not found' }), null, 'Project not found'],
    ['a 200 that says it failed', reply(200, { success: false, data: null, message: 'Nope' }), null, 'Nope'],
    ['a bare status', reply(404, '', true), null, 'HTTP 404'],
    ['a text body', reply(401, 'Open Zelqo from its window', true), null, 'Open Zelqo from its window'],
  ])('%s', async (_name, res, data, message) => {
    vi.stubGlobal('fetch', vi.fn().mockResolvedValue(res));
    const p = request('GET', '/api/x');
    if (message === null) await expect(p).resolves.toEqual(data);
    else await expect(p).rejects.toMatchObject({ message });
  });

  it('keeps error_data and the status', async () => {
    vi.stubGlobal('fetch', vi.fn().mockResolvedValue(reply(409, { success: false, data: null, message: 'm', error_data: { type: 'conflict' } })));
    const error = (await request('POST', '/api/x', {}).catch((e) => e)) as ApiError;
    expect(error).toBeInstanceOf(ApiError);
    expect(error.status).toBe(409);
    expect(error.errorData).toEqual({ type: 'conflict' });
  });

  it('sends JSON with its type, and forms as they are', async () => {
    const fetch = vi.fn().mockImplementation(async () => reply(200, { success: true, data: null, message: null }));
    vi.stubGlobal('fetch', fetch);
    await request('PUT', '/api/tasks/1', { title: 't' });
    expect(fetch.mock.calls[0]![1]).toMatchObject({ method: 'PUT', body: '{"title":"t"}', headers: { 'Content-Type': 'application/json' } });
    const form = new FormData();
    await request('POST', '/api/images/upload', form);
    expect(fetch.mock.calls[1]![1].body).toBe(form);
    expect(fetch.mock.calls[1]![1].headers).not.toHaveProperty('Content-Type');
  });

  it('reports a network failure as offline, status 0', async () => {
    vi.stubGlobal('fetch', vi.fn().mockRejectedValue(new TypeError('Failed to fetch')));
    await expect(request('GET', '/api/x')).rejects.toMatchObject({ status: 0 });
  });

  it('builds query strings without absent values', () => {
    expect(query({ a: 'x y', b: undefined, c: null, d: 0 })).toBe('?a=x+y&d=0');
    expect(query({})).toBe('');
  });
});
