// Turns a session's stored events into the items its conversation shows. One
// pass in seq order; later events update the items of earlier ones (a tool's
// result, a gate's decision) through two indexes by id. The builder also goes
// on from where it stopped: items it has handed out are never changed again,
// an update replaces such an item by a changed copy.

import { hasNonBlank, isRecord, textOf } from '../../lib/read-json';
import type { StreamEventRecord } from '../../types/records';
import { contentBlocks, imageBlockUrl, toolArgSummary, toolResultText } from './content-blocks';
import type { FeedItem, GateItem, RepoLane, Speaker, ToolItem } from './feed-item';
import { editDiff, planDocItem, todoWritePlan } from './tool-items';

type JsonRecord = Record<string, unknown>;

const NO_LANE: RepoLane = () => undefined;

export class FeedBuilder {
  private readonly items: FeedItem[] = [];
  private readonly toolIndex = new Map<string, number>();
  private readonly gateIndex = new Map<string, number>();
  /** Items before this index have been handed out. */
  private handedOut = 0;

  constructor(private readonly lane: RepoLane = NO_LANE) {}

  /** One more record, newer than every record added before. */
  addRecord(record: StreamEventRecord): void {
    // A record whose event is not an object (a damaged row) is passed over.
    if (!isRecord(record) || !isRecord(record.event)) return;
    const laneRepo = this.lane(textOf(record.session_key));
    this.add(record.event, record.seq, typeof laneRepo === 'string' ? laneRepo : undefined);
  }

  /** The items so far, as a list of their own. */
  handOut(): FeedItem[] {
    this.handedOut = this.items.length;
    return this.items.slice();
  }

  /** The items so far, taken over by the caller: the builder is done. */
  takeItems(): FeedItem[] {
    return this.items;
  }

  /** The item at `position`, ready to be changed. */
  private changing<T extends FeedItem>(position: number): T {
    const item = this.items[position] as T;
    if (position >= this.handedOut) return item;
    const copy = { ...item };
    this.items[position] = copy;
    return copy;
  }

  private add(event: JsonRecord, seq: number, repo: string | undefined): void {
    switch (event.kind) {
      case 'wave':
        this.items.push({ kind: 'wave', id: String(seq), seq, text: textOf(event.text) });
        return;
      case 'done-mark':
        this.items.push(
          typeof event.text === 'string'
            ? { kind: 'done-mark', id: String(seq), seq, text: event.text }
            : { kind: 'done-mark', id: String(seq), seq },
        );
        return;
      case 'gate':
        this.addGate(event, seq, repo);
        return;
      case 'gate-resolved':
        this.resolveGate(event);
        return;
      case 'assistant':
        this.addAssistant(event.message, seq, repo);
        return;
      case 'user':
        this.addUser(event.message, seq, repo);
        return;
      default:
        // init, result, control-request, unknown, the method reports and any
        // kind this build does not know make no item.
        return;
    }
  }

  private push(item: FeedItem, repo: string | undefined): void {
    if (repo !== undefined) (item as { repo?: string }).repo = repo;
    this.items.push(item);
  }

  private addGate(event: JsonRecord, seq: number, repo: string | undefined): void {
    const id = typeof event.tool_use_id === 'string' ? event.tool_use_id : String(seq);
    if (this.gateIndex.has(id)) return;
    this.gateIndex.set(id, this.items.length);
    this.push(
      {
        kind: 'gate',
        id,
        seq,
        tool: textOf(event.tool) || 'tool',
        cmd: textOf(event.cmd),
        input: event.input,
      },
      repo,
    );
  }

  private resolveGate(event: JsonRecord): void {
    const position = this.gateIndex.get(textOf(event.tool_use_id));
    if (position === undefined) return;
    const gate = this.changing<GateItem>(position);
    gate.resolved = event.decision === 'deny' ? 'deny' : 'approve';
    const message = textOf(event.message);
    if (message !== '') gate.note = message;
  }

  private addShared(
    block: JsonRecord,
    id: string,
    seq: number,
    who: Speaker,
    repo: string | undefined,
  ): void {
    if (block.type === 'text') {
      const text = textOf(block.text);
      if (hasNonBlank(text)) this.push({ kind: 'prose', id, seq, who, text }, repo);
    } else if (block.type === 'image') {
      const url = imageBlockUrl(block);
      if (url !== null) this.push({ kind: 'image', id, seq, who, url }, repo);
    }
  }

  private addAssistant(message: unknown, seq: number, repo: string | undefined): void {
    const blocks = contentBlocks(message);
    for (let number = 0; number < blocks.length; number += 1) {
      const block = blocks[number];
      if (!isRecord(block)) continue;
      const blockId = `${seq}-${number}`;
      if (block.type === 'thinking') {
        this.push({ kind: 'think', id: blockId, seq, text: textOf(block.thinking) }, repo);
      } else if (block.type === 'tool_use') {
        this.addToolUse(block, blockId, seq, repo);
      } else {
        this.addShared(block, blockId, seq, 'agent', repo);
      }
    }
  }

  private addToolUse(block: JsonRecord, blockId: string, seq: number, repo: string | undefined) {
    const name = textOf(block.name) || 'tool';
    // The question is shown through its gate alone.
    if (name === 'AskUserQuestion') return;
    const input = block.input;
    const id = textOf(block.id) || blockId;
    const plan = todoWritePlan(name, input, id, seq, repo);
    if (plan !== null) {
      this.index(id, plan);
      return;
    }
    const planDoc = planDocItem(name, input, id, seq, repo);
    if (planDoc.kind === 'item') {
      this.index(id, planDoc.item);
      return;
    }
    if (planDoc.kind === 'blank') return;
    const diff = editDiff(name, input);
    this.index(id, {
      kind: 'tool',
      id,
      seq,
      ...(repo === undefined ? {} : { repo }),
      name,
      arg: toolArgSummary(name, input),
      status: 'running',
      ...(diff === null ? {} : { diff }),
    });
  }

  private index(id: string, item: FeedItem): void {
    this.toolIndex.set(id, this.items.length);
    this.items.push(item);
  }

  private addUser(message: unknown, seq: number, repo: string | undefined): void {
    const blocks = contentBlocks(message);
    for (let number = 0; number < blocks.length; number += 1) {
      const block = blocks[number];
      if (!isRecord(block)) continue;
      if (block.type === 'tool_result') {
        this.applyResult(block);
      } else {
        this.addShared(block, `${seq}-u${number}`, seq, 'user', repo);
      }
    }
  }

  private applyResult(block: JsonRecord): void {
    const position = this.toolIndex.get(textOf(block.tool_use_id));
    if (position === undefined) return;
    if (this.items[position]?.kind !== 'tool') return;
    const item = this.changing<ToolItem>(position);
    item.status = block.is_error === true ? 'error' : 'ok';
    if (item.diff !== undefined) return;
    const body = toolResultText(block.content);
    if (body !== '') item.body = body;
  }
}

/**
 * The feed items of a session's records, given in seq order. `lane` names the
 * repository of a record's session key; without one the items carry no repo.
 */
export function buildFeed(
  records: readonly StreamEventRecord[],
  lane: RepoLane = NO_LANE,
): FeedItem[] {
  const builder = new FeedBuilder(lane);
  for (const record of records) builder.addRecord(record);
  return builder.takeItems();
}
