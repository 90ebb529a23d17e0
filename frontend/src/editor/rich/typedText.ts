// Plain typed characters go into the document as a transaction of our own,
// before the page's engine edits the DOM: its own insertion walks more of a
// long note the longer it is, a transaction costs the same anywhere. Only a
// character typed into one text block with the selection where the page shows
// it is taken; composition, autocorrection, deletion, line breaks and every
// other kind of input are left to the engine and read back as before. Input
// rules see the text first, as they do for the engine's own insertion.
import { Plugin, TextSelection } from "prosemirror-state";
import type { EditorView } from "prosemirror-view";

// The selection the page shows, as document positions; null when it lies
// outside the editor's own content.
function shownSelection(view: EditorView): { anchor: number; head: number } | null {
  const shown = view.root instanceof Document ? view.root.getSelection() : window.getSelection();
  if (shown === null || shown.anchorNode === null || shown.focusNode === null) return null;
  if (!view.dom.contains(shown.anchorNode) || !view.dom.contains(shown.focusNode)) return null;
  try {
    return { anchor: view.posAtDOM(shown.anchorNode, shown.anchorOffset), head: view.posAtDOM(shown.focusNode, shown.focusOffset) };
  } catch {
    return null;
  }
}

// Whether `event` is text typed that this editor puts in itself; when so, it
// is put in.
export function insertTyped(view: EditorView, event: InputEvent): boolean {
  if (event.inputType !== "insertText" || event.isComposing || view.composing || !view.editable) return false;
  const text = event.data;
  if (text === null || text === "" || /[\r\n]/.test(text)) return false;
  const { selection } = view.state;
  if (!(selection instanceof TextSelection) || !selection.$from.sameParent(selection.$to)) return false;
  const parent = selection.$from.parent;
  if (!parent.inlineContent || parent.type.spec.code === true) return false;
  const shown = shownSelection(view);
  if (shown === null || shown.anchor !== selection.anchor || shown.head !== selection.head) return false;
  const { from, to } = selection;
  const insert = () => view.state.tr.insertText(text, from, to).scrollIntoView();
  if (!view.someProp("handleTextInput", (handle) => handle(view, from, to, text, insert))) view.dispatch(insert());
  return true;
}

export function typedText(): Plugin {
  return new Plugin({
    props: {
      handleDOMEvents: {
        beforeinput(view, event) {
          if (!insertTyped(view, event)) return false;
          event.preventDefault();
          return true;
        },
      },
    },
  });
}
