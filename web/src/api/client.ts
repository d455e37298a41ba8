// The one client of the local API: every request goes through `request`,
// which reads the reply envelope ({success, data, message, error_data}) and
// turns a refusal into an ApiError carrying the API's own words. The page is
// served by the API itself, so the session cookie authorizes every call.

export interface Envelope<T> {
  success: boolean;
  data: T | null;
  message: string | null;
  error_data?: unknown;
}

export class ApiError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly errorData: unknown = null,
  ) {
    super(message);
    this.name = 'ApiError';
  }
}

type Method = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';

function isEnvelope(value: unknown): value is Envelope<unknown> {
  return typeof value === 'object' && value !== null && 'success' in value;
}

// The data of a successful reply; an ApiError with the API's message otherwise.
export async function readEnvelope<T>(res: Response): Promise<T> {
  const text = await res.text();
  let body: unknown = null;
  if (text) {
    try {
      body = JSON.parse(text);
    } catch {
      throw new ApiError(text.trim() || `HTTP ${res.status}`, res.status);
    }
  }
  if (!isEnvelope(body)) {
    if (res.ok) return body as T;
    throw new ApiError(`HTTP ${res.status}`, res.status);
  }
  if (!body.success || !res.ok) {
    throw new ApiError(body.message ?? `HTTP ${res.status}`, res.status, body.error_data ?? null);
  }
  return body.data as T;
}

export async function request<T>(method: Method, path: string, body?: unknown): Promise<T> {
  const init: RequestInit = { method, credentials: 'same-origin', headers: { Accept: 'application/json' } };
  if (body instanceof FormData) {
    init.body = body;
  } else if (body !== undefined) {
    init.body = JSON.stringify(body);
    init.headers = { ...init.headers, 'Content-Type': 'application/json' };
  }
  let res: Response;
  try {
    res = await fetch(path, init);
  } catch {
    throw new ApiError('offline', 0);
  }
  return readEnvelope<T>(res);
}

// A query string of the given values, absent ones left out.
export function query(values: Record<string, string | number | undefined | null>): string {
  const params = new URLSearchParams();
  for (const [k, v] of Object.entries(values)) if (v !== undefined && v !== null) params.set(k, String(v));
  const text = params.toString();
  return text ? `?${text}` : '';
}
