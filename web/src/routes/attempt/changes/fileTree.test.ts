import { describe, expect, it } from 'vitest';
import type { Diff } from '../../../api/changes';
import { changedFiles, folderTree } from './fileTree';

const diff = (change: Diff['change'], oldPath: string | null, newPath: string | null): Diff => ({
  change,
  oldPath,
  newPath,
  oldContent: null,
  newContent: null,
  contentOmitted: true,
  additions: null,
  deletions: null,
  repoId: 'r',
});

describe('changed files', () => {
  const doc = {
    entries: {
      'shop/src/app/main.c': { type: 'DIFF' as const, content: diff('modified', 'shop/src/app/main.c', 'shop/src/app/main.c') },
      'shop/old.txt': { type: 'DIFF' as const, content: diff('deleted', 'shop/old.txt', null) },
      'shop/src/app/util.c': { type: 'DIFF' as const, content: diff('added', null, 'shop/src/app/util.c') },
      'shop/gone': null,
    },
  };

  it('names each file by its new path, a deleted one by its old, sorted, removed entries left out', () => {
    expect(changedFiles(doc).map((f) => f.path)).toEqual(['shop/old.txt', 'shop/src/app/main.c', 'shop/src/app/util.c']);
  });

  it('folds a folder holding only one folder into it', () => {
    const tree = folderTree(changedFiles(doc));
    expect(tree.folders.map((f) => f.name)).toEqual(['shop']);
    const shop = tree.folders[0]!;
    expect(shop.files.map((f) => f.path)).toEqual(['shop/old.txt']);
    expect(shop.folders.map((f) => f.name)).toEqual(['src/app']);
    expect(shop.folders[0]!.files.map((f) => f.path)).toEqual(['shop/src/app/main.c', 'shop/src/app/util.c']);
  });
});
