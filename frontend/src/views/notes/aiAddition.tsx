// A block an assistant added to a note ("section data-ai-addition"), shown with its source and
// two choices: keep it as ordinary text, or remove it.
import { Node, mergeAttributes } from '@tiptap/core';
import { NodeViewContent, NodeViewWrapper, ReactNodeViewRenderer, type ReactNodeViewProps } from '@tiptap/react';
import { useT } from '../../i18n/useT';

const SOURCE_KEYS: Record<string, string> = {
  voice: 'note_ai_voice',
  analysis: 'note_ai_analysis',
  feedback: 'note_ai_feedback',
  scheduler: 'note_ai_scheduler',
};

function AiAdditionView({ node, editor, getPos, deleteNode }: ReactNodeViewProps) {
  // Subscribed, so the labels follow a language chosen while the note is open.
  const say = useT();
  const source = String(node.attrs.source ?? '');
  const keep = () => {
    const pos = typeof getPos === 'function' ? getPos() : undefined;
    if (typeof pos !== 'number') return;
    editor
      .chain()
      .command(({ tr }) => {
        tr.replaceWith(pos, pos + node.nodeSize, node.content);
        return true;
      })
      .run();
  };
  return (
    <NodeViewWrapper as="section" className="note-ai" data-testid="note-ai-block">
      <div className="note-ai-head" contentEditable={false}>
        <span className="note-ai-source">{say(SOURCE_KEYS[source] ?? 'note_ai_unknown')}</span>
        <button type="button" onClick={keep} data-testid="note-ai-keep">
          {say('note_ai_keep')}
        </button>
        <button type="button" onClick={() => deleteNode()} data-testid="note-ai-remove">
          {say('note_ai_remove')}
        </button>
      </div>
      <NodeViewContent className="note-ai-body" />
    </NodeViewWrapper>
  );
}

export const AiAddition = Node.create({
  name: 'aiAddition',
  group: 'block',
  content: 'block+',
  defining: true,
  addAttributes() {
    return {
      source: {
        default: null,
        parseHTML: (el) => el.getAttribute('data-source'),
        renderHTML: (a) => (a.source ? { 'data-source': a.source } : {}),
      },
      addedAt: {
        default: null,
        parseHTML: (el) => el.getAttribute('data-added-at'),
        renderHTML: (a) => (a.addedAt ? { 'data-added-at': a.addedAt } : {}),
      },
    };
  },
  parseHTML() {
    return [{ tag: 'section[data-ai-addition]' }];
  },
  renderHTML({ HTMLAttributes }) {
    return ['section', mergeAttributes({ 'data-ai-addition': '' }, HTMLAttributes), 0];
  },
  addNodeView() {
    return ReactNodeViewRenderer(AiAdditionView);
  },
});
