import { describe, expect, it } from 'vitest';
import type { Diff } from '../../../api/changes';
import { changedFiles, folderTree, isBinary } from './fileTree';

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

describe('binary files', () => {
  it.each([
    ['sent without contents or counts', { ...diff('added', null, 'a.png'), contentOmitted: false }, true],
    ['holding a NUL byte', { ...diff('modified', 'a', 'a'), contentOmitted: false, oldContent: 'x', newContent: 'x\u0000' }, true],
    ['text', { ...diff('modified', 'a', 'a'), contentOmitted: false, oldContent: 'x', newContent: 'y', additions: 1, deletions: 1 }, false],
    ['left out for size', diff('modified', 'a', 'a'), false],
    ['only its mode changed', { ...diff('permissionChange', 'a', 'a'), contentOmitted: false }, false],
  ])('%s', (_, d, binary) => {
    expect(isBinary(d)).toBe(binary);
  });
});
