// The my texts of the rich editor, its boards and its emoji picker.
import type { richEditorTexts as enRichEditor } from "./en-US-rich";
import type { Translated } from "./translated";

export const richEditorTexts: Translated<typeof enRichEditor, "other"> = {
  attachFile: "ဖိုင် ပူးတွဲ",
  emoji: "အီမိုဂျီ",
  emojiSearch: "အီမိုဂျီ ရှာဖွေ",
  recentEmoji: "မကြာသေးမီက သုံးခဲ့သည်",
  noEmoji: "ထိုအမည်ဖြင့် အီမိုဂျီ မရှိပါ။",
  unreadable: "{{name}} (ဖတ်၍မရ)",
  noSuchNote: "“{{name}}” အမည်ရှိ မှတ်စု မရှိပါ",
  mathSource: "သင်္ချာ ရင်းမြစ်",
  diagramError: "ပုံကြမ်းကို ဆွဲ၍ မရပါ- {{reason}}",
  frontMatterError: "ရှေ့ဆုံး မက်တာဒေတာသည် မှန်ကန်သော YAML မဟုတ်ပါ- {{reason}}",
  board: {
    newCard: "ကတ် ထည့်",
    newColumn: "ကော်လံ ထည့်",
    columnName: "ကော်လံ အမည်",
    removeCard: "ကတ် ဖယ်ရှား",
    untitled: "အမည်မဲ့",
    columns: "လုပ်ရန်|လုပ်နေဆဲ|ပြီးပြီ",
  },
};
