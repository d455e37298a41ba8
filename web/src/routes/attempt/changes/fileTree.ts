// The changed files of a diff document, per repository, as a tree of folders.
import type { Diff, DiffDocument } from '../../../api/changes';

export interface ChangedFile {
  key: string; // the stream's key: the path under the repository's name
  path: string;
  diff: Diff;
}

export interface Folder {
  name: string;
  folders: Folder[];
  files: ChangedFile[];
}

export function changedFiles(doc: DiffDocument | undefined): ChangedFile[] {
  return Object.entries(doc?.entries ?? {})
    .flatMap(([key, entry]) => {
      if (!entry || entry.type !== 'DIFF') return [];
      const path = entry.content.newPath ?? entry.content.oldPath ?? key;
      return [{ key, path, diff: entry.content }];
    })
    .sort((a, b) => a.path.localeCompare(b.path));
}

// The tree of the given files; a folder holding only one folder is merged into
// it ("src/app"), as the paths are read.
export function folderTree(files: ChangedFile[]): Folder {
  const root: Folder = { name: '', folders: [], files: [] };
  for (const file of files) {
    const parts = file.path.split('/');
    let folder = root;
    for (const name of parts.slice(0, -1)) {
      let next = folder.folders.find((f) => f.name === name);
      if (!next) folder.folders.push((next = { name, folders: [], files: [] }));
      folder = next;
    }
    folder.files.push(file);
  }
  const squash = (f: Folder): Folder => {
    let folder = { ...f, folders: f.folders.map(squash) };
    while (folder.name && folder.files.length === 0 && folder.folders.length === 1) {
      const only = folder.folders[0]!;
      folder = { ...only, name: `${folder.name}/${only.name}` };
    }
    return folder;
  };
  return { ...root, folders: root.folders.map(squash) };
}

export function fileName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

// Whether a file is binary: the git service sends neither contents nor line
// counts for one, and a NUL byte gives away one it did send.
export function isBinary(diff: Diff): boolean {
  if (diff.contentOmitted) return false;
  const unread = diff.oldContent == null && diff.newContent == null && diff.additions == null && diff.deletions == null;
  if (unread) return diff.change !== 'permissionChange';
  return (diff.oldContent ?? '').includes('\u0000') || (diff.newContent ?? '').includes('\u0000');
}

const imageExtensions = /\.(png|jpe?g|gif|webp|svg|ico|bmp)$/i;
export const isImage = (path: string) => imageExtensions.test(path);
