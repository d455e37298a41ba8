// The shared service as the local API relays it: sign-in, organizations,
// remote projects and issues, the mirror of linked attempts, and moving local
// data into an organization. Records are typed by hand from the API's replies.
import { query, request } from './client';

export interface ProviderProfile {
  provider: string;
  username: string | null;
  display_name: string | null;
  email: string | null;
  avatar_url: string | null;
}

export interface Profile {
  user_id: string;
  username: string | null;
  email: string;
  providers: ProviderProfile[];
}

export interface LoginStatus {
  logged_in: boolean;
  profile?: Profile;
}

export type MemberRole = 'ADMIN' | 'MEMBER';
export type InvitationStatus = 'PENDING' | 'ACCEPTED' | 'DECLINED' | 'EXPIRED';

export interface Organization {
  id: string;
  name: string;
  slug: string;
  is_personal: boolean;
  issue_prefix: string;
  created_at: string;
  updated_at: string;
}

export interface OrganizationWithRole extends Organization {
  user_role: MemberRole;
}

export interface Member {
  user_id: string;
  role: MemberRole;
  joined_at: string;
  first_name: string | null;
  last_name: string | null;
  username: string | null;
  email: string | null;
  avatar_url: string | null;
}

export interface Invitation {
  id: string;
  organization_id: string;
  invited_by_user_id: string | null;
  email: string;
  role: MemberRole;
  status: InvitationStatus;
  token: string;
  created_at: string;
  expires_at: string;
}

export interface InvitationByToken {
  id: string;
  organization_slug: string;
  role: MemberRole;
  expires_at: string;
}

export interface AcceptedInvitation {
  organization_id: string;
  organization_slug: string;
  role: MemberRole;
}

export interface RemoteProject {
  id: string;
  organization_id: string;
  name: string;
  color: string;
  created_at: string;
  updated_at: string;
}

export interface ProjectStatus {
  id: string;
  project_id: string;
  name: string;
  color: string;
  sort_order: number;
  hidden: boolean;
  created_at: string;
}

export type IssuePriority = 'urgent' | 'high' | 'medium' | 'low';
export const priorities: IssuePriority[] = ['urgent', 'high', 'medium', 'low'];

export interface Issue {
  id: string;
  project_id: string;
  issue_number: number;
  simple_id: string;
  status_id: string;
  title: string;
  description: string | null;
  priority: IssuePriority | null;
  start_date: string | null;
  target_date: string | null;
  completed_at: string | null;
  sort_order: number;
  parent_issue_id: string | null;
  parent_issue_sort_order: number | null;
  extension_metadata: unknown;
  creator_user_id: string | null;
  created_at: string;
  updated_at: string;
}

export interface CreateIssue {
  project_id: string;
  status_id: string;
  title: string;
  description: string | null;
  priority: IssuePriority | null;
  sort_order: number;
  extension_metadata: unknown;
}

export type UpdateIssue = Partial<Pick<Issue, 'status_id' | 'title' | 'description' | 'priority'>>;

// A change's answer: the changed record and the service's transaction number.
export interface Mutation<T> {
  data: T;
  txid: number;
}

export interface RemoteWorkspace {
  id: string;
  project_id: string;
  owner_user_id: string;
  issue_id: string | null;
  local_workspace_id: string | null;
  name: string | null;
  archived: boolean;
  files_changed: number | null;
  lines_added: number | null;
  lines_removed: number | null;
  created_at: string;
  updated_at: string;
}

// A local attempt as GET /api/task-attempts lists it.
export interface LocalAttempt {
  id: string;
  task_id: string;
  branch: string;
  name: string | null;
  archived: boolean;
  created_at: string;
}

export interface EntityReport {
  total: number;
  migrated: number;
  failed: number;
  skipped: number;
  errors: { local_id: string; error: string }[];
}

export interface MigrationReport {
  projects: EntityReport;
  tasks: EntityReport;
  pr_merges: EntityReport;
  workspaces: EntityReport;
  warnings: string[];
}

export const remoteApi = {
  loginStatus: () => request<LoginStatus>('GET', '/api/auth/status'),
  startSignIn: (provider: string, returnTo: string) =>
    request<{ handoff_id: string; authorize_url: string }>('POST', '/api/auth/handoff/init', {
      provider,
      return_to: returnTo,
    }),
  signOut: () => request<unknown>('POST', '/api/auth/logout'),
  currentUser: () => request<{ user_id: string }>('GET', '/api/auth/user'),

  organizations: () => request<{ organizations: OrganizationWithRole[] }>('GET', '/api/organizations'),
  createOrganization: (name: string, slug: string) =>
    request<{ organization: OrganizationWithRole }>('POST', '/api/organizations', { name, slug }),
  organization: (id: string) =>
    request<{ organization: Organization; user_role: string }>('GET', `/api/organizations/${id}`),
  renameOrganization: (id: string, name: string) =>
    request<Organization>('PATCH', `/api/organizations/${id}`, { name }),
  deleteOrganization: (id: string) => request<unknown>('DELETE', `/api/organizations/${id}`),
  members: (orgId: string) => request<{ members: Member[] }>('GET', `/api/organizations/${orgId}/members`),
  setMemberRole: (orgId: string, userId: string, role: MemberRole) =>
    request<{ user_id: string; role: MemberRole }>('PATCH', `/api/organizations/${orgId}/members/${userId}/role`, {
      role,
    }),
  removeMember: (orgId: string, userId: string) =>
    request<unknown>('DELETE', `/api/organizations/${orgId}/members/${userId}`),
  invitations: (orgId: string) =>
    request<{ invitations: Invitation[] }>('GET', `/api/organizations/${orgId}/invitations`),
  invite: (orgId: string, email: string, role: MemberRole) =>
    request<{ invitation: Invitation }>('POST', `/api/organizations/${orgId}/invitations`, { email, role }),
  revokeInvitation: (orgId: string, invitationId: string) =>
    request<unknown>('POST', `/api/organizations/${orgId}/invitations/revoke`, { invitation_id: invitationId }),
  invitation: (token: string) => request<InvitationByToken>('GET', `/api/invitations/${encodeURIComponent(token)}`),
  acceptInvitation: (token: string) =>
    request<AcceptedInvitation>('POST', `/api/invitations/${encodeURIComponent(token)}/accept`),

  projects: (orgId: string) =>
    request<{ projects: RemoteProject[] }>('GET', `/api/remote/projects${query({ organization_id: orgId })}`),
  project: (id: string) => request<RemoteProject>('GET', `/api/remote/projects/${id}`),
  statuses: (projectId: string) =>
    request<{ project_statuses: ProjectStatus[] }>(
      'GET',
      `/api/remote/project-statuses${query({ project_id: projectId })}`,
    ),
  issues: (projectId: string) =>
    request<{ issues: Issue[] }>('GET', `/api/remote/issues${query({ project_id: projectId })}`),
  createIssue: (body: CreateIssue) => request<Mutation<Issue>>('POST', '/api/remote/issues', body),
  updateIssue: (id: string, body: UpdateIssue) => request<Mutation<Issue>>('PATCH', `/api/remote/issues/${id}`, body),
  deleteIssue: (id: string) => request<unknown>('DELETE', `/api/remote/issues/${id}`),
  mirroredWorkspace: (localId: string) =>
    request<RemoteWorkspace>('GET', `/api/remote/workspaces/by-local-id/${localId}`),

  attempts: () => request<LocalAttempt[]>('GET', '/api/task-attempts'),
  linkAttempt: (attemptId: string, projectId: string, issueId: string) =>
    request<unknown>('POST', `/api/task-attempts/${attemptId}/link`, { project_id: projectId, issue_id: issueId }),
  unlinkAttempt: (attemptId: string) => request<unknown>('POST', `/api/task-attempts/${attemptId}/unlink`),

  migrate: (organizationId: string, projectIds: string[]) =>
    request<{ report: MigrationReport }>('POST', '/api/migration/start', {
      organization_id: organizationId,
      project_ids: projectIds,
    }),
};
