// The Latin American Spanish texts of the rich editor, its boards and its
// emoji picker.
import type { richEditorTexts } from "./en-US-rich";
import type { Translated } from "./translated";

export const es419RichEditorTexts: Translated<typeof richEditorTexts, "one" | "many" | "other"> = {
  attachFile: "Adjuntar archivo",
  emoji: "Emoji",
  emojiSearch: "Buscar emoji",
  recentEmoji: "Usados recientemente",
  noEmoji: "Ningún emoji tiene ese nombre.",
  unreadable: "{{name}} (ilegible)",
  noSuchNote: "Ninguna nota se llama “{{name}}”",
  mathSource: "Código de la fórmula",
  diagramError: "No se puede dibujar el diagrama: {{reason}}",
  frontMatterError: "El front matter no es YAML válido: {{reason}}",
  board: {
    newCard: "Agregar una tarjeta",
    newColumn: "Agregar una columna",
    columnName: "Nombre de la columna",
    removeCard: "Quitar tarjeta",
    untitled: "Sin título",
    columns: "Por hacer|En curso|Hecho",
  },
};
