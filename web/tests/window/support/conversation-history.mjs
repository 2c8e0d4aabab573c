// A long stored conversation for the conversation checks and bench: steps of
// agent text and Bash calls with their results, then an Edit, a text with
// links and raw HTML, and a last text.

export const LINKS_TEXT = [
  'Смотри [страницу](https://example.test/page), [проект](linear://dravo/project/0123456789ab),',
  '[скрипт](javascript:window.__clicked=1), [файл](file:///etc/passwd) и [рядом](notes.html).',
  '',
  'Сырое: <script>window.__xss = 1</script> и <img src="missing.png" onerror="window.__xss = 2">',
].join('\n');
export const LAST_TEXT = 'Последний шаг истории';

const assistant = (content) => ({ kind: 'assistant', session_id: 'c-history', message: { role: 'assistant', content: [content] } });
const toolResult = (id, content) => ({
  kind: 'user',
  session_id: 'c-history',
  message: { role: 'user', content: [{ type: 'tool_result', tool_use_id: id, content }] },
});

/** Exactly `count` stored events of `sessionKey`, the four special ones last. */
export function historyEvents(sessionKey, count) {
  const events = [];
  const push = (event) => events.push({ session_key: sessionKey, event });
  for (let step = 0; events.length < count - 4; step += 1) {
    if (step % 2 === 0) {
      push(assistant({ type: 'text', text: `Шаг ${step}: **готово**, дальше \`make test\`.` }));
    } else {
      push(assistant({ type: 'tool_use', id: `tu-${step}`, name: 'Bash', input: { command: `make step-${step}` } }));
      if (events.length < count - 4) push(toolResult(`tu-${step}`, `step ${step} ok`));
    }
  }
  const edit = { file_path: '/w/app.ts', old_string: 'const a = 1;\n', new_string: 'const a = 2;\n' };
  push(assistant({ type: 'tool_use', id: 'tu-edit', name: 'Edit', input: edit }));
  push(toolResult('tu-edit', 'edited'));
  push(assistant({ type: 'text', text: LINKS_TEXT }));
  push(assistant({ type: 'text', text: LAST_TEXT }));
  return events;
}
