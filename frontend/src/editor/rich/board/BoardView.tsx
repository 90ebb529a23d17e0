// A board note worked as a board: its columns side by side, cards dragged
// between and within them, edited in place, added, removed and ticked. Every
// change is a transaction on the note's document, written through the same
// serialiser as the editor's.
import { type DragEvent, useEffect, useMemo, useRef, useState } from "react";
import { EditorState, type Transaction } from "prosemirror-state";
import { t } from "../../../i18n";
import type { DocText } from "../../../workspace/documents";
import { parseNote } from "../fromMarkdown";
import { NoteReading, RichText } from "../richEditor";
import { addCard, addColumn, boardOf, cardText, editCard, moveCard, removeCard, toggleCard } from "./board";

const CARD_TYPE = "application/x-tarnwick-card";

interface Props {
  readonly text: DocText;
  onChange(text: RichText): void;
}

export default function BoardView({ text, onChange }: Props) {
  const [model, setModel] = useState<{ note: NoteReading; state: EditorState; shown: DocText } | null>(null);
  const [editing, setEditing] = useState<{ column: number; card: number } | null>(null);
  const own = useRef<DocText | null>(null);

  useEffect(() => {
    // The document's own text comes back from the store; another text (from
    // disk) starts the board again.
    if (text === own.current || (model !== null && text.toString() === model.shown.toString())) return;
    const note = parseNote(text.toString());
    setModel({ note: new NoteReading(note), state: EditorState.create({ doc: note.doc }), shown: text });
  }, [text, model]);

  const columns = useMemo(() => (model === null ? [] : boardOf(model.state.doc)), [model]);
  if (model === null) return null;

  const apply = (tr: Transaction | null) => {
    if (tr === null) return;
    const state = model.state.apply(tr);
    const written = new RichText(state.doc, model.note);
    own.current = written;
    setModel({ ...model, state, shown: written });
    onChange(written);
  };

  const drop = (event: DragEvent, column: number, index: number) => {
    const data = event.dataTransfer.getData(CARD_TYPE);
    if (!data) return;
    event.preventDefault();
    event.stopPropagation();
    const from = JSON.parse(data) as { column: number; card: number };
    apply(moveCard(model.state, from, { column, index }));
  };

  return (
    <div className="tw-board" role="list">
      {columns.map((column, c) => (
        <section
          key={`${c}:${column.title}`}
          className="tw-board-column"
          role="listitem"
          data-column={column.title}
          onDragOver={(e) => e.dataTransfer.types.includes(CARD_TYPE) && e.preventDefault()}
          onDrop={(e) => drop(e, c, column.cards.length)}
        >
          <h2 className="tw-board-title">{column.title || t("richEditor.board.untitled")}</h2>
          <ul className="tw-board-cards">
            {column.cards.map((card, i) => (
              <li
                key={card.pos}
                className="tw-board-card"
                data-card={cardText(card)}
                draggable={editing === null}
                onDragStart={(e) => {
                  e.dataTransfer.setData(CARD_TYPE, JSON.stringify({ column: c, card: i }));
                  e.dataTransfer.effectAllowed = "move";
                }}
                onDragOver={(e) => e.dataTransfer.types.includes(CARD_TYPE) && e.preventDefault()}
                onDrop={(e) => drop(e, c, i)}
              >
                {card.checked !== null && (
                  <input type="checkbox" className="tw-task-box-inline" checked={card.checked} onChange={() => apply(toggleCard(model.state, c, i))} />
                )}
                {editing?.column === c && editing.card === i ? (
                  <input
                    className="tw-board-edit"
                    autoFocus
                    defaultValue={cardText(card)}
                    onKeyDown={(e) => {
                      if (e.key === "Enter") {
                        apply(editCard(model.state, c, i, e.currentTarget.value));
                        setEditing(null);
                      } else if (e.key === "Escape") setEditing(null);
                    }}
                    onBlur={(e) => {
                      apply(editCard(model.state, c, i, e.currentTarget.value));
                      setEditing(null);
                    }}
                  />
                ) : (
                  <span className="tw-board-card-text" onClick={() => setEditing({ column: c, card: i })}>
                    {cardText(card)}
                  </span>
                )}
                <button type="button" className="tw-board-remove" aria-label={t("richEditor.board.removeCard")} onClick={() => apply(removeCard(model.state, c, i))}>
                  ×
                </button>
              </li>
            ))}
          </ul>
          <input
            className="tw-board-new"
            placeholder={t("richEditor.board.newCard")}
            onKeyDown={(e) => {
              if (e.key !== "Enter") return;
              apply(addCard(model.state, c, e.currentTarget.value));
              e.currentTarget.value = "";
            }}
          />
        </section>
      ))}
      <section className="tw-board-column tw-board-add">
        <input
          className="tw-board-new"
          placeholder={t("richEditor.board.newColumn")}
          aria-label={t("richEditor.board.columnName")}
          onKeyDown={(e) => {
            if (e.key !== "Enter") return;
            apply(addColumn(model.state, e.currentTarget.value));
            e.currentTarget.value = "";
          }}
        />
      </section>
    </div>
  );
}
