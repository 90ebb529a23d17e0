// The zh-Hans texts of the rich editor, its boards and its emoji picker.
import type { richEditorTexts as enRichEditor } from "./en-US-rich";
import type { Translated } from "./translated";

export const richEditorTexts: Translated<typeof enRichEditor, "other"> = {
  attachFile: "附加文件",
  emoji: "表情符号",
  emojiSearch: "搜索表情符号",
  recentEmoji: "最近使用",
  noEmoji: "没有这个名称的表情符号。",
  unreadable: "{{name}}（无法读取）",
  noSuchNote: "没有名为“{{name}}”的笔记",
  mathSource: "公式源码",
  diagramError: "无法绘制图表：{{reason}}",
  frontMatterError: "前置元数据不是有效的 YAML：{{reason}}",
  board: {
    newCard: "添加卡片",
    newColumn: "添加列",
    columnName: "列名称",
    removeCard: "移除卡片",
    untitled: "未命名",
    columns: "待办|进行中|已完成",
  },
};
