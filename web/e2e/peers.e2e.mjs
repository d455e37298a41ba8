// Peers as two users link their machines, in Chromium against two real
// backends inside a network namespace of their own (multicast never leaves
// it): peer-to-peer switched on from each screen, each machine found by the
// other on the network, linked from one side after comparing keys and
// approved from the other, listed as linked on both, then revoked. Making the
// namespace needs root: without it the run says so and is skipped.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { seriousViolations, startHarness } from './harness.mjs';

const inNamespace = !!process.env.ZQ_NETNS;

// This process's environment without the test runner's mark, which would
// make the file skip its tests when run again.
function unmarked() {
  const env = { ...process.env };
  delete env.NODE_TEST_CONTEXT;
  return env;
}

if (!inNamespace) {
  // The whole file again, in the namespace: the backends and the browser share its loopback.
  test('peers, in a network namespace of their own', (t) => {
    const run = spawnSync(
      fileURLToPath(new URL('../../tests/support/netns_run.sh', import.meta.url)),
      [process.execPath, '--test-reporter=spec', fileURLToPath(import.meta.url)],
      { stdio: ['ignore', 'inherit', 'pipe'], encoding: 'utf8', env: unmarked() },
    );
    process.stderr.write(run.stderr ?? '');
    if (run.status === 77) return t.skip('making a network namespace needs root and unshare');
    assert.equal(run.status, 0, 'the run in the namespace');
  });
} else {
  let a;
  let b;
  before(async () => {
    [a, b] = await Promise.all([startHarness(), startHarness()]);
  });
  after(async () => {
    await Promise.all([a?.close(), b?.close()]);
  });

  const grouped = (key) => key.match(/.{1,8}/g).join(' ');

  async function switchOn(h) {
    const page = await h.page('/peers');
    await page.getByRole('heading', { name: 'Peers' }).waitFor();
    await page.getByText('Peer-to-peer is off.').waitFor();
    await page.getByRole('checkbox', { name: 'Peer-to-peer on' }).click();
    await page.getByRole('checkbox', { name: 'Peer-to-peer on', checked: true }).waitFor();
    await page.getByText('Peer-to-peer is off.').waitFor({ state: 'detached' });
    const { p2p_node_id: id } = await h.api('GET', '/api/network/info');
    await page.getByRole('definition').getByText(grouped(id)).waitFor();
    return { page, id };
  }

  // Opens the link dialog for the peer of key `id` once `page` has found it.
  async function openLink(page, id) {
    const found = page.getByRole('list', { name: 'Found on the network' }).getByRole('listitem').filter({ hasText: grouped(id) });
    await found.waitFor({ timeout: 120_000 });
    await found.getByRole('button', { name: 'Link…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Compare keys' });
    await dialog.getByRole('definition').first().getByText(grouped(id)).waitFor();
    return dialog;
  }

  // One press of the dialog's link button: null once linked (the dialog
  // closes), else the refusal it shows.
  async function press(page, dialog, name) {
    const reply = page.waitForResponse((r) => r.url().endsWith('/api/network/peers/connect'));
    await dialog.getByRole('button', { name }).click();
    if ((await (await reply).json()).success) {
      await dialog.waitFor({ state: 'detached' });
      return null;
    }
    return dialog.getByRole('alert').innerText();
  }

  test('two machines found, linked after comparing keys, approved, then revoked', async () => {
    const [one, two] = await Promise.all([switchOn(a), switchOn(b)]);
    assert.deepEqual(await seriousViolations(one.page, '.app'), [], 'the peers screen, switched on');

    // One links two first: two has not linked one yet, so the link waits for its approval.
    const asking = await openLink(one.page, two.id);
    assert.match(await press(one.page, asking, 'The keys match: link'), /^Not linked yet: p2p error: /);
    assert.deepEqual(await seriousViolations(one.page, 'dialog'), [], 'the compare-keys dialog');
    await asking.getByRole('button', { name: 'Cancel' }).click();

    // Two approves: it links one back after comparing the same keys, trying
    // again while its discovery has not yet resolved one's address.
    const approving = await openLink(two.page, one.id);
    let refused = await press(two.page, approving, 'The keys match: link');
    for (let i = 0; i < 60 && refused !== null; i++) {
      await new Promise((r) => setTimeout(r, 500));
      refused = await press(two.page, approving, 'Try again');
    }
    assert.equal(refused, null, 'two linked one');
    for (const [page, other] of [
      [one.page, two.id],
      [two.page, one.id],
    ])
      await page
        .getByRole('list', { name: 'Linked peers' })
        .getByRole('listitem')
        .filter({ hasText: grouped(other) })
        .waitFor({ timeout: 30_000 });
    await one.page.getByRole('heading', { name: 'What a linked peer can do here' }).waitFor();

    await one.page
      .getByRole('list', { name: 'Linked peers' })
      .getByRole('listitem')
      .filter({ hasText: grouped(two.id) })
      .getByRole('button', { name: 'Revoke' })
      .click();
    await one.page.getByText('No peer is linked.').waitFor();
    assert.deepEqual(one.page.errors, []);
    assert.deepEqual(two.page.errors, []);
  });
}
