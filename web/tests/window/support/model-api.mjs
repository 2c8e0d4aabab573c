// A loopback stand-in of the model API that the real claude agent talks to:
// POST /v1/messages answers with the first rule that matches the request's
// last user message (else a text "ok"), streamed as the Messages API's
// server-sent events when the request asks for a stream; POST
// /v1/messages/count_tokens gives a rough count. It records every request.
//
//   const model = await startModelApi(t);
//   model.onText('создай файл', [toolUse('toolu_make', 'Bash', { command: 'touch made.txt' })]);
//   model.onToolResult('toolu_make', [text('Файл создан.')]);
//   sandbox.env.ANTHROPIC_BASE_URL = model.url;
import { createServer } from 'node:http';

export const text = (value) => ({ type: 'text', text: value });
export const toolUse = (id, name, input) => ({ type: 'tool_use', id, name, input });

const sse = (name, data) => `event: ${name}\ndata: ${JSON.stringify(data)}\n\n`;

/** The blocks of the last user message of a request body. */
export function lastUserBlocks(body) {
  const messages = Array.isArray(body?.messages) ? body.messages : [];
  const last = [...messages].reverse().find((m) => m?.role === 'user');
  if (last === undefined) return [];
  if (typeof last.content === 'string') return [text(last.content)];
  return Array.isArray(last.content) ? last.content : [];
}

function streamed(blocks, model, n) {
  const stopReason = blocks.some((b) => b.type === 'tool_use') ? 'tool_use' : 'end_turn';
  const message = {
    id: `msg_standin_${n}`,
    type: 'message',
    role: 'assistant',
    model,
    content: [],
    stop_reason: null,
    stop_sequence: null,
    usage: { input_tokens: 7, output_tokens: 1 },
  };
  let body = sse('message_start', { type: 'message_start', message });
  blocks.forEach((block, index) => {
    const start = block.type === 'text' ? { ...block, text: '' } : { ...block, input: {} };
    const delta =
      block.type === 'text'
        ? { type: 'text_delta', text: block.text }
        : { type: 'input_json_delta', partial_json: JSON.stringify(block.input) };
    body += sse('content_block_start', { type: 'content_block_start', index, content_block: start });
    body += sse('content_block_delta', { type: 'content_block_delta', index, delta });
    body += sse('content_block_stop', { type: 'content_block_stop', index });
  });
  body += sse('message_delta', {
    type: 'message_delta',
    delta: { stop_reason: stopReason, stop_sequence: null },
    usage: { output_tokens: 5 },
  });
  body += sse('message_stop', { type: 'message_stop' });
  return { stopReason, body };
}

/** Starts the stand-in on 127.0.0.1; it closes when the test ends. */
export async function startModelApi(t) {
  const rules = [];
  const requests = [];
  let answered = 0;

  const answer = (body) => {
    const blocks = lastUserBlocks(body);
    const rule = rules.find((r) => r.match(blocks));
    return rule === undefined ? [text('ok')] : rule.blocks;
  };

  const server = createServer((request, response) => {
    let raw = '';
    request.setEncoding('utf8');
    request.on('data', (chunk) => {
      raw += chunk;
    });
    request.on('end', () => {
      let body = null;
      try {
        body = JSON.parse(raw);
      } catch {
        body = null;
      }
      const path = (request.url ?? '').split('?')[0];
      requests.push({ method: request.method, path, body });
      if (request.method === 'POST' && path === '/v1/messages/count_tokens') {
        response.writeHead(200, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify({ input_tokens: Math.ceil(raw.length / 4) }));
        return;
      }
      if (request.method !== 'POST' || path !== '/v1/messages' || body === null) {
        response.writeHead(404, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify({ type: 'error', error: { type: 'not_found_error', message: `no ${path}` } }));
        return;
      }
      answered += 1;
      const blocks = answer(body);
      const model = typeof body.model === 'string' ? body.model : 'stand-in-model';
      if (body.stream === true) {
        response.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
        response.end(streamed(blocks, model, answered).body);
        return;
      }
      const { stopReason } = streamed(blocks, model, answered);
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(
        JSON.stringify({
          id: `msg_standin_${answered}`,
          type: 'message',
          role: 'assistant',
          model,
          content: blocks,
          stop_reason: stopReason,
          stop_sequence: null,
          usage: { input_tokens: 7, output_tokens: 5 },
        }),
      );
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(
    () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  );
  server.unref();

  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    /** The message requests, in order. */
    messageRequests: () => requests.filter((r) => r.path === '/v1/messages').map((r) => r.body),
    onText(needle, blocks) {
      rules.push({ match: (user) => user.some((b) => b?.type === 'text' && String(b.text).includes(needle)), blocks });
    },
    onToolResult(toolUseId, blocks) {
      rules.push({ match: (user) => user.some((b) => b?.type === 'tool_result' && b.tool_use_id === toolUseId), blocks });
    },
  };
}
