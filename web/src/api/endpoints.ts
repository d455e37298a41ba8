// Every route the web UI calls, typed with the generated records: one home
// for paths, so a screen never spells a URL of its own.
import { query, request } from './client';
import type {
  ApprovalAnswer,
  CreateTaskAttemptBody,
  GitBranch,
  ProfilesContent,
  Session,
} from './conversation';
import type {
  CreateProject,
  CreateProjectRepo,
  CreateTag,
  CreateTask,
  CreateTaskDependency,
  DirectoryListResponse,
  GitReposResponse,
  ImageResponse,
  Project,
  Repo,
  SearchResult,
  StartupStatus,
  Tag,
  Task,
  TaskDependency,
  TaskWithAttemptStatus,
  ThemeCustomizationFile,
  UpdateProject,
  UpdateRepo,
  UpdateTag,
  UpdateTask,
  WorkspaceWithStatus,
} from './records';
import type { SystemInfoFull } from './settings';

export const api = {
  startupStatus: () => request<StartupStatus>('GET', '/api/startup-status'),
  info: () => request<SystemInfoFull>('GET', '/api/info'),
  theme: () => request<ThemeCustomizationFile>('GET', '/api/theme'),

  projects: () => request<Project[]>('GET', '/api/projects'),
  createProject: (body: CreateProject) => request<Project>('POST', '/api/projects', body),
  updateProject: (id: string, body: UpdateProject) => request<Project>('PUT', `/api/projects/${id}`, body),
  deleteProject: (id: string) => request<unknown>('DELETE', `/api/projects/${id}`),
  projectRepos: (id: string) => request<Repo[]>('GET', `/api/projects/${id}/repositories`),
  addProjectRepo: (id: string, body: CreateProjectRepo) =>
    request<Repo>('POST', `/api/projects/${id}/repositories`, body),
  removeProjectRepo: (id: string, repoId: string) =>
    request<unknown>('DELETE', `/api/projects/${id}/repositories/${repoId}`),
  searchProjectFiles: (id: string, q: string) =>
    request<SearchResult[]>('GET', `/api/projects/${id}/search${query({ q })}`),
  updateRepo: (repoId: string, body: UpdateRepo) => request<Repo>('PUT', `/api/repos/${repoId}`, body),

  listDirectory: (path?: string) =>
    request<DirectoryListResponse>('GET', `/api/filesystem/directory${query({ path })}`),
  gitRepos: (path?: string) => request<GitReposResponse>('GET', `/api/filesystem/git-repos${query({ path })}`),

  tasks: (projectId: string) => request<TaskWithAttemptStatus[]>('GET', `/api/tasks${query({ project_id: projectId })}`),
  task: (id: string) => request<Task>('GET', `/api/tasks/${id}`),
  createTask: (body: CreateTask) => request<Task>('POST', '/api/tasks', body),
  updateTask: (id: string, body: UpdateTask) => request<Task>('PUT', `/api/tasks/${id}`, body),
  deleteTask: (id: string) => request<unknown>('DELETE', `/api/tasks/${id}`),
  taskAttempts: (taskId: string) =>
    request<WorkspaceWithStatus[]>('GET', `/api/task-attempts/with-status${query({ task_id: taskId })}`),
  createAttempt: (body: CreateTaskAttemptBody) => request<WorkspaceWithStatus>('POST', '/api/task-attempts', body),
  stopAttempt: (id: string) => request<unknown>('POST', `/api/task-attempts/${id}/stop`),
  sessions: (workspaceId: string) => request<Session[]>('GET', `/api/sessions${query({ workspace_id: workspaceId })}`),
  respondApproval: (id: string, processId: string, answer: ApprovalAnswer) =>
    request<unknown>('POST', `/api/approvals/${id}/respond`, { execution_process_id: processId, status: answer }),
  profiles: () => request<ProfilesContent>('GET', '/api/profiles'),
  repoBranches: (repoId: string) => request<GitBranch[]>('GET', `/api/repos/${repoId}/branches`),

  tags: () => request<Tag[]>('GET', '/api/tags'),
  createTag: (body: CreateTag) => request<Tag>('POST', '/api/tags', body),
  updateTag: (id: string, body: UpdateTag) => request<Tag>('PUT', `/api/tags/${id}`, body),
  deleteTag: (id: string) => request<unknown>('DELETE', `/api/tags/${id}`),

  dependencies: (taskId: string) =>
    request<TaskDependency[]>('GET', `/api/task-dependencies${query({ task_id: taskId })}`),
  createDependency: (body: CreateTaskDependency) => request<TaskDependency>('POST', '/api/task-dependencies', body),
  deleteDependency: (id: string) => request<number>('DELETE', `/api/task-dependencies/${id}`),

  taskImages: (taskId: string) => request<ImageResponse[]>('GET', `/api/images/task/${taskId}`),
  uploadImage: (file: File) => {
    const form = new FormData();
    form.append('image', file);
    return request<ImageResponse>('POST', '/api/images/upload', form);
  },
  imageUrl: (id: string) => `/api/images/${id}/file`,
};

export const streams = {
  tasks: (projectId: string) => `/api/tasks/stream/ws${query({ project_id: projectId })}`,
  projects: () => '/api/projects/stream/ws',
  sessionProcesses: (sessionId: string) => `/api/execution-processes/stream/session/ws${query({ session_id: sessionId })}`,
  conversation: (processId: string) => `/api/execution-processes/${processId}/normalized-logs/ws`,
};
