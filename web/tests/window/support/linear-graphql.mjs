// A Linear GraphQL endpoint on a stand-in: the tree of initiatives and
// projects and a set of issues, answered by the query each request sends
// (core/src/linear/queries.h holds the texts the program sends).

const issueNode = (issue) => ({
  id: `id-${issue.identifier}`,
  identifier: issue.identifier,
  title: issue.title,
  url: `https://linear.app/dravo/issue/${issue.identifier}`,
  priority: issue.priority ?? 0,
  state: { name: issue.stateName ?? 'Todo', type: issue.stateType ?? 'unstarted' },
  labels: { nodes: (issue.labels ?? []).map((name) => ({ name })) },
  projectMilestone: null,
  project: issue.project
    ? { id: `id-${issue.project}`, name: issue.project, initiatives: { nodes: issue.initiative ? [{ name: issue.initiative }] : [] } }
    : null,
  relations: { nodes: [] },
  inverseRelations: { nodes: [] },
});

/**
 * Answers `POST /graphql` of `standIn` from `initiatives` ({name, projects:
 * [{name, slugId}]}) and `issues` ({identifier, title, ...}); every other
 * query gets empty data. `delayMs(query, variables)` may slow an answer;
 * `hold(query, variables)` may return a promise that the answer waits for.
 */
export function serveLinear(standIn, { initiatives = [], issues = [], delayMs = () => 0, hold = () => null }) {
  const byKey = new Map(issues.map((issue) => [issue.identifier, issue]));
  standIn.answer('POST /graphql', async (request) => {
    const query = String(request.body?.query ?? '');
    const variables = request.body?.variables ?? {};
    let data = {};
    if (query.includes('initiatives(first: 50)')) {
      data = {
        initiatives: {
          nodes: initiatives.map((initiative, i) => ({
            id: `init-${i}`,
            name: initiative.name,
            projects: { nodes: initiative.projects.map((p) => ({ id: `id-${p.name}`, name: p.name, slugId: p.slugId })) },
          })),
        },
      };
    } else if (query.includes('projects(first: 100)')) {
      data = {
        projects: {
          nodes: initiatives.flatMap((i) => i.projects).map((p) => ({ id: `id-${p.name}`, name: p.name, slugId: p.slugId })),
        },
      };
    } else if (query.startsWith('query($id: String!) { issue(id: $id) {')) {
      const issue = byKey.get(String(variables.id));
      data = { issue: issue ? issueNode(issue) : null };
    }
    await hold(query, variables);
    return { json: { data }, delayMs: delayMs(query, variables) };
  });
}
