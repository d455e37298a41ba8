// A loopback fake of the shared service for the browser tests, answering what
// the backend's client sends: the browser sign-in hand-off (init, an
// authorize address that redirects to the callback, redeem checked against
// the challenge), token refresh, the profile, organizations with members and
// invitations, projects with statuses and issues, workspace mirrors, pull
// requests, and migration batches, which become projects, issues and
// workspaces as the real service makes them. In memory; every request kept.
import { createHash, randomUUID } from 'node:crypto';
import { createServer } from 'node:http';

const time = '2026-01-01T00:00:00Z';
const b64 = (text) => Buffer.from(text).toString('base64url');

export async function startFakeSharedService() {
  const userId = '0b5e7a3c-1d2f-4e6a-9b8c-7d6e5f4a3b2c';
  const profile = {
    user_id: userId,
    username: 'ann',
    email: 'ann@example.com',
    providers: [{ provider: 'github', username: 'ann', display_name: 'Ann', email: 'ann@example.com', avatar_url: null }],
  };
  const me = { user_id: userId, first_name: 'Ann', last_name: null, username: 'ann', email: 'ann@example.com', avatar_url: null };
  const accessTokens = new Set();
  const refreshTokens = new Set();
  const handoffs = new Map();
  const organizations = [];
  const members = new Map(); // by organization id
  const invitations = [];
  const projects = [];
  const statuses = [];
  const issues = [];
  const workspaces = [];
  const pullRequests = [];
  const batches = new Map();
  const requests = [];
  let txid = 0;
  let tokens = 0;

  function issueTokens() {
    const claims = { sub: userId, exp: Math.floor(Date.now() / 1000) + 3600, jti: String(++tokens) };
    const access = `${b64('{"alg":"HS256","typ":"JWT"}')}.${b64(JSON.stringify(claims))}.unsigned`;
    const refresh = `fake-refresh-${tokens}`;
    accessTokens.add(access);
    refreshTokens.add(refresh);
    return { access_token: access, refresh_token: refresh };
  }

  function addOrganization(name, slug) {
    const org = { id: randomUUID(), name, slug, is_personal: false, issue_prefix: 'ZQ', created_at: time, updated_at: time };
    organizations.push(org);
    members.set(org.id, [{ ...me, role: 'ADMIN', joined_at: time }]);
    return org;
  }

  function addStatus(projectId, name) {
    const s = { id: randomUUID(), project_id: projectId, name, color: '0 0% 50%', sort_order: statuses.length, hidden: false, created_at: time };
    statuses.push(s);
    return s;
  }

  function addProject(orgId, name) {
    const p = { id: randomUUID(), organization_id: orgId, name, color: '217 70% 50%', created_at: time, updated_at: time };
    projects.push(p);
    for (const s of ['To do', 'In progress', 'Done']) addStatus(p.id, s);
    return p;
  }

  function addIssue(fields) {
    const number = issues.length + 1;
    const issue = {
      id: fields.id ?? randomUUID(),
      project_id: fields.project_id,
      issue_number: number,
      simple_id: `ZQ-${number}`,
      status_id: fields.status_id,
      title: fields.title,
      description: fields.description ?? null,
      priority: fields.priority ?? null,
      start_date: null,
      target_date: null,
      completed_at: null,
      sort_order: fields.sort_order ?? 0,
      parent_issue_id: null,
      parent_issue_sort_order: null,
      extension_metadata: fields.extension_metadata ?? null,
      creator_user_id: userId,
      created_at: time,
      updated_at: time,
    };
    issues.push(issue);
    return issue;
  }

  // What each migrated item becomes; answers its new id.
  const migrate = {
    projects: (item) => addProject(item.organization_id, item.name).id,
    issues: (item) => {
      const status =
        statuses.find((s) => s.project_id === item.project_id && s.name.toLowerCase() === item.status_name.toLowerCase()) ??
        addStatus(item.project_id, item.status_name);
      return addIssue({ project_id: item.project_id, status_id: status.id, title: item.title, description: item.description }).id;
    },
    pull_requests: (item) => {
      pullRequests.push(item);
      return randomUUID();
    },
    workspaces: (item) => {
      const w = workspaceRow({ ...item, name: null });
      return w.id;
    },
  };

  function workspaceRow(fields) {
    const w = {
      id: randomUUID(),
      project_id: fields.project_id,
      owner_user_id: userId,
      issue_id: fields.issue_id ?? null,
      local_workspace_id: fields.local_workspace_id,
      name: fields.name ?? null,
      archived: fields.archived ?? false,
      files_changed: fields.files_changed ?? null,
      lines_added: fields.lines_added ?? null,
      lines_removed: fields.lines_removed ?? null,
      created_at: time,
      updated_at: time,
    };
    workspaces.push(w);
    return w;
  }

  function route(method, p, q, body, authorized, self) {
    const is = (...shape) => shape.length === p.length && shape.every((s, i) => s === '*' || s === p[i]);
    const json = (status, value) => ({ status, body: JSON.stringify(value) });
    const error = (status, code) => json(status, { error: code });
    const empty = (status = 204) => ({ status, body: '' });

    // The browser's stop at the provider: straight back to the callback.
    if (method === 'GET' && is('authorize')) {
      const h = handoffs.get(q.get('handoff_id'));
      if (!h) return error(404, 'not_found');
      const join = h.returnTo.includes('?') ? '&' : '?';
      const query = h.deny ? 'error=access_denied' : `app_code=${h.code}`;
      return { status: 302, body: '', headers: { Location: `${h.returnTo}${join}handoff_id=${h.id}&${query}` } };
    }
    if (p[0] !== 'v1') return error(404, 'not_found');
    if (method === 'POST' && is('v1', 'tokens', 'refresh')) {
      if (!refreshTokens.has(body?.refresh_token)) return error(401, 'invalid_token');
      refreshTokens.delete(body.refresh_token);
      return json(200, issueTokens());
    }
    if (method === 'POST' && is('v1', 'oauth', 'web', 'init')) {
      if (!body?.return_to || !body?.app_challenge) return error(400, 'invalid_return_url');
      const id = randomUUID();
      handoffs.set(id, { id, returnTo: body.return_to, challenge: body.app_challenge, code: `code-${id}`, deny: self.denyNext });
      self.denyNext = false;
      return json(200, { handoff_id: id, authorize_url: `${self.baseUrl}/authorize?handoff_id=${id}` });
    }
    if (method === 'POST' && is('v1', 'oauth', 'web', 'redeem')) {
      const h = handoffs.get(body?.handoff_id);
      if (!h || h.redeemed) return error(404, 'not_found');
      if (body.app_code !== h.code) return error(400, 'access_denied');
      if (createHash('sha256').update(body.app_verifier ?? '').digest('hex') !== h.challenge)
        return error(400, 'invalid_challenge');
      h.redeemed = true;
      return json(200, issueTokens());
    }
    if (method === 'GET' && is('v1', 'invitations', '*')) {
      const inv = invitations.find((i) => i.token === p[2]);
      if (!inv) return error(404, 'not_found');
      const org = organizations.find((o) => o.id === inv.organization_id);
      return json(200, { id: inv.id, organization_slug: org?.slug ?? '', role: inv.role, expires_at: inv.expires_at });
    }
    if (!authorized) return error(401, 'unauthorized');

    if (method === 'GET' && is('v1', 'profile')) return json(200, profile);
    if (method === 'DELETE' && is('v1', 'oauth', 'logout')) return empty();

    if (is('v1', 'organizations')) {
      if (method === 'GET')
        return json(200, { organizations: organizations.map((o) => ({ ...o, user_role: roleOf(o.id) })) });
      if (method === 'POST') {
        if (!body?.name || !body?.slug) return error(400, 'invalid_request');
        if (organizations.some((o) => o.slug === body.slug)) return json(409, { error: 'An organization with this slug already exists' });
        return json(201, { organization: { ...addOrganization(body.name, body.slug), user_role: 'ADMIN' } });
      }
    }
    if (p.length >= 3 && p[1] === 'organizations') {
      const org = organizations.find((o) => o.id === p[2]);
      if (!org) return error(404, 'not_found');
      const list = members.get(org.id);
      if (p.length === 3) {
        if (method === 'GET') return json(200, { organization: org, user_role: roleOf(org.id) });
        if (method === 'PATCH' && body?.name) {
          org.name = body.name;
          return json(200, org);
        }
        if (method === 'DELETE') {
          organizations.splice(organizations.indexOf(org), 1);
          return empty();
        }
      }
      if (method === 'GET' && is('v1', 'organizations', '*', 'members')) return json(200, { members: list });
      const member = list.find((m) => m.user_id === p[4]);
      if (method === 'DELETE' && is('v1', 'organizations', '*', 'members', '*')) {
        if (!member) return error(404, 'not_found');
        list.splice(list.indexOf(member), 1);
        return empty();
      }
      if (method === 'PATCH' && is('v1', 'organizations', '*', 'members', '*', 'role')) {
        if (!member) return error(404, 'not_found');
        member.role = body.role;
        return json(200, { user_id: member.user_id, role: member.role });
      }
      if (is('v1', 'organizations', '*', 'invitations')) {
        if (method === 'GET') return json(200, { invitations: invitations.filter((i) => i.organization_id === org.id) });
        if (method === 'POST' && body?.email && body?.role) {
          const id = randomUUID();
          const inv = {
            id,
            organization_id: org.id,
            invited_by_user_id: userId,
            email: body.email,
            role: body.role,
            status: 'PENDING',
            token: `invite-${id.slice(0, 8)}`,
            created_at: time,
            expires_at: '2027-02-01T00:00:00Z',
          };
          invitations.push(inv);
          return json(201, { invitation: inv });
        }
      }
      if (method === 'POST' && is('v1', 'organizations', '*', 'invitations', 'revoke')) {
        const inv = invitations.find((i) => i.id === body?.invitation_id);
        if (!inv) return error(404, 'not_found');
        inv.status = 'DECLINED';
        return empty();
      }
    }
    if (method === 'POST' && is('v1', 'invitations', '*', 'accept')) {
      const inv = invitations.find((i) => i.token === p[2]);
      if (!inv) return error(404, 'not_found');
      inv.status = 'ACCEPTED';
      const list = members.get(inv.organization_id);
      if (list && !list.some((m) => m.user_id === userId)) list.push({ ...me, role: inv.role, joined_at: time });
      const org = organizations.find((o) => o.id === inv.organization_id);
      return json(200, { organization_id: inv.organization_id, organization_slug: org?.slug ?? '', role: inv.role });
    }

    if (method === 'GET' && is('v1', 'projects'))
      return json(200, { projects: projects.filter((x) => x.organization_id === q.get('organization_id')) });
    if (method === 'GET' && is('v1', 'projects', '*')) {
      const x = projects.find((y) => y.id === p[2]);
      return x ? json(200, x) : error(404, 'not_found');
    }
    if (method === 'GET' && is('v1', 'project_statuses'))
      return json(200, { project_statuses: statuses.filter((s) => s.project_id === q.get('project_id')) });
    if (is('v1', 'issues')) {
      if (method === 'GET') return json(200, { issues: issues.filter((i) => i.project_id === q.get('project_id')) });
      if (method === 'POST') return json(200, { data: addIssue(body), txid: ++txid });
    }
    if (is('v1', 'issues', '*')) {
      const issue = issues.find((i) => i.id === p[2]);
      if (!issue) return error(404, 'not_found');
      if (method === 'GET') return json(200, issue);
      if (method === 'PATCH') {
        Object.assign(issue, body);
        return json(200, { data: issue, txid: ++txid });
      }
      if (method === 'DELETE') {
        issues.splice(issues.indexOf(issue), 1);
        return json(200, { txid: ++txid });
      }
    }

    const mirror = (local) => workspaces.find((w) => w.local_workspace_id === local);
    if (method === 'GET' && is('v1', 'workspaces', 'by-local-id', '*'))
      return mirror(p[3]) ? json(200, mirror(p[3])) : error(404, 'not_found');
    if (method === 'HEAD' && is('v1', 'workspaces', 'exists', '*')) return mirror(p[3]) ? empty(200) : error(404, 'not_found');
    if (is('v1', 'workspaces')) {
      const w = mirror(body?.local_workspace_id);
      if (method === 'POST') {
        if (w) return error(409, 'conflict');
        workspaceRow(body);
        return { status: 201, body: 'created', type: 'text/plain' };
      }
      if (!w) return error(404, 'not_found');
      if (method === 'PATCH') {
        for (const [k, v] of Object.entries(body)) if (k !== 'local_workspace_id') w[k] = v;
        return { status: 200, body: 'ok', type: 'text/plain' };
      }
      if (method === 'DELETE') {
        workspaces.splice(workspaces.indexOf(w), 1);
        return empty();
      }
    }
    if (method === 'PUT' && is('v1', 'pull_requests')) {
      pullRequests.push(body);
      return { status: 200, body: 'stored', type: 'text/plain' };
    }
    if (method === 'POST' && is('v1', 'migration', '*') && migrate[p[2]]) {
      if (!Array.isArray(body?.items)) return error(400, 'invalid_request');
      batches.set(p[2], [...(batches.get(p[2]) ?? []), body]);
      return json(200, { ids: body.items.map(migrate[p[2]]) });
    }
    return error(404, 'not_found');
  }

  function roleOf(orgId) {
    return members.get(orgId)?.find((m) => m.user_id === userId)?.role ?? 'MEMBER';
  }

  const self = { baseUrl: '', denyNext: false };
  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const url = new URL(req.url, 'http://fake');
      const text = Buffer.concat(chunks).toString();
      let body = null;
      try {
        body = text ? JSON.parse(text) : null;
      } catch {
        body = null;
      }
      requests.push({ method: req.method, path: url.pathname, body });
      const auth = req.headers.authorization ?? '';
      const authorized = auth.startsWith('Bearer ') && accessTokens.has(auth.slice(7));
      const path = url.pathname.split('/').slice(1).map(decodeURIComponent);
      const answer = route(req.method, path, url.searchParams, body, authorized, self);
      res.writeHead(answer.status, { 'Content-Type': answer.type ?? 'application/json', ...(answer.headers ?? {}) });
      res.end(answer.body);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  self.baseUrl = `http://127.0.0.1:${server.address().port}`;

  return {
    baseUrl: self.baseUrl,
    requests,
    addOrganization,
    addProject,
    addIssue,
    addMember: (orgId, email) => {
      const m = { user_id: randomUUID(), role: 'MEMBER', joined_at: time, first_name: null, last_name: null, username: null, email, avatar_url: null };
      members.get(orgId).push(m);
      return m;
    },
    memberRole: (orgId, email) => members.get(orgId)?.find((m) => m.email === email)?.role,
    statusesOf: (projectId) => statuses.filter((s) => s.project_id === projectId),
    issues,
    workspaces,
    batches,
    // The next sign-in comes back from the provider refused.
    denyNextSignIn: () => {
      self.denyNext = true;
    },
    // Out of reach from now on: open connections are cut as well.
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}
