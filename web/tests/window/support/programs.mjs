// Where the programs of the checks are. CMake hands their paths in through
// the environment (web/CMakeLists.txt); run by hand, the checks fall back to
// the dev build of this worktree.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../../../..');
const devBuild = join(repo, 'build/dev');

const programs = {
  kelm: ['KELM_PROGRAM', join(devBuild, 'desktop/kelm')],
  seed: ['KELM_SEED', join(devBuild, 'desktop/tests/seed/kelm-seed')],
  fakeClaude: ['KELM_FAKE_CLAUDE', join(devBuild, 'tests/fake-claude/fake-claude')],
};

/** The path of `name` (kelm, seed, fakeClaude); throws when it is missing. */
export function programPath(name) {
  const [variable, fallback] = programs[name];
  const path = process.env[variable] || fallback;
  if (!existsSync(path)) {
    throw new Error(`${name} not found at ${path}: build it, or set ${variable}`);
  }
  return path;
}

/** Failure evidence (screenshots, logs) goes below this folder. */
export function artifactDir() {
  return process.env.KELM_ARTIFACT_DIR || join(devBuild, 'test-artifacts/window');
}

/**
 * The program's version as the page reads it (plugin:app|version): the web
 * UI's package version, which the what's-new check holds equal to it.
 */
export function programVersion() {
  return JSON.parse(readFileSync(join(repo, 'web/package.json'), 'utf8')).version;
}
