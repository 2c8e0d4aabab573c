// The entry points of a check (see ../README.md).
import { Sandbox } from './sandbox.mjs';

/**
 * A fresh sandbox for the test `t` (node:test's context). After the test it
 * stops everything and removes the folders; when the test or one of its
 * subtests failed, it first keeps screenshots and logs in the artifacts
 * folder.
 */
export function createSandbox(t) {
  const sandbox = Sandbox.create();
  const keep = async (context) => {
    const dir = await sandbox.keepEvidence(context.fullName ?? context.name);
    context.diagnostic(`screenshots and logs: ${dir}`);
  };
  // A failing subtest is caught at once, while its window still shows it.
  t.afterEach(async (subtest) => {
    if (!subtest.passed) await keep(subtest);
  });
  t.after(async () => {
    try {
      if (!t.passed) await keep(t);
    } finally {
      await sandbox.dispose();
    }
  });
  return sandbox;
}

/**
 * createSandbox, then in order: `env` added to the program's environment,
 * `seed` written, `agentScript` given to the fake agent, with `signedIn` the
 * sandbox signed in (true, or {user}: Sandbox.signIn), and the program
 * launched. Resolves with its window (window.sandbox is the sandbox); a
 * signed-in start resolves once the login gate has given way to the app.
 */
export async function launchKelm(t, { env = {}, seed, agentScript, signedIn } = {}) {
  const sandbox = createSandbox(t);
  Object.assign(sandbox.env, env);
  if (seed) await sandbox.seed(seed);
  if (agentScript) sandbox.agentScript(agentScript);
  if (signedIn) await sandbox.signIn(signedIn === true ? {} : signedIn);
  const kelm = await sandbox.launch();
  if (signedIn) await waitForApp(kelm);
  return kelm;
}

/** Resolves once the page shows the app, not the login gate. */
export function waitForApp(kelm, options = {}) {
  return kelm.waitFor(
    () => document.querySelector('#root > *') !== null && document.querySelector('.login-gate') === null,
    { message: 'the app instead of the login gate', ...options },
  );
}
