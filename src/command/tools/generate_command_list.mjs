// Generates, from the command list (src/command/command_list.md) and nothing
// else, the files the build needs:
//   --cpp <file>      the command list as C++ data (tarnwick/command/wire_list.h)
//   --ts <file>       the page's typed command surface (frontend/src/commands.ts)
//   --granted <file>  the granted plugin commands in byte order, one C++ string
//                     literal a line (config's command authority)
// Any cell it cannot read stops it with the line number.
//
//   node generate_command_list.mjs <command_list.md> [--cpp f] [--ts f] [--granted f]
import { readFileSync, writeFileSync } from "node:fs";

const [input, ...options] = process.argv.slice(2);
if (!input) fail("usage: generate_command_list.mjs <command_list.md> [--cpp f] [--ts f] [--granted f]");
const outputs = {};
for (let i = 0; i < options.length; i += 2) {
  const flag = options[i].replace(/^--/, "");
  if (!["cpp", "ts", "granted"].includes(flag) || !options[i + 1]) fail(`unknown option ${options[i]}`);
  outputs[flag] = options[i + 1];
}

function fail(message, line) {
  console.error(`${input ?? "generate_command_list"}${line ? `:${line}` : ""}: ${message}`);
  process.exit(1);
}

// ---- reading ----

// The cells of one table row; "\|" stands for a "|" inside a cell.
function cells(text) {
  const inner = text.trim().replace(/^\|/, "").replace(/\|$/, "");
  return inner.split(/(?<!\\)\|/).map((cell) => cell.trim().replace(/\\\|/g, "|"));
}

const PRIMITIVES = new Set([
  "string",
  "boolean",
  "integer 0-255",
  "unsigned integer",
  "integer",
  "number",
  "JSON value",
  "array of strings",
  "array of bytes",
]);

// A form: {kind: "primitive"|"record"|"array"|"nullable"|"literal"|"literals", ...}.
function parseForm(text, line) {
  text = text.trim();
  if (text.endsWith(" or null")) return { kind: "nullable", of: parseForm(text.slice(0, -8), line) };
  if (PRIMITIVES.has(text)) return { kind: "primitive", name: text };
  let m = text.match(/^`([A-Z][A-Za-z0-9]*)`$/);
  if (m) return { kind: "record", name: m[1] };
  if (text.startsWith("array of ")) return { kind: "array", of: parseForm(text.slice(9), line) };
  m = text.match(/^"([A-Za-z0-9_.:-]*)"$/);
  if (m) return { kind: "literal", value: m[1] };
  if (text.startsWith("one of ")) {
    const values = text
      .slice(7)
      .split(",")
      .map((v) => v.trim().match(/^"([A-Za-z0-9_.:-]*)"$/));
    if (values.some((v) => !v)) fail(`cannot read the literals ${JSON.stringify(text)}`, line);
    return { kind: "literals", values: values.map((v) => v[1]) };
  }
  fail(`cannot read the form ${JSON.stringify(text)}`, line);
}

// The text of a form as the C++ side names it ("array of MenuSection").
function wireText(form) {
  switch (form.kind) {
    case "primitive":
      return form.name;
    case "record":
      return form.name;
    case "array":
      return `array of ${wireText(form.of)}`;
    case "nullable":
      return `${wireText(form.of)} or null`;
    default:
      fail(`a literal cannot be an argument's or answer's form`);
  }
}

function parseFields(text, line) {
  if (text === "-") return [];
  return text.split(";").map((part) => {
    const m = part.trim().match(/^"([A-Za-z][A-Za-z0-9]*)": (.+?)(, optional)?$/);
    if (!m) fail(`cannot read the entry ${JSON.stringify(part.trim())}`, line);
    return { key: m[1], form: parseForm(m[2], line), optional: Boolean(m[3]) };
  });
}

function parseStates(text) {
  if (text === "-") return [];
  return text.split(",").map((s) => s.trim().replace(/`/g, ""));
}

const commands = []; // {name, subsystem, plugin, cls, args, states, result, error, line}
const unserved = []; // granted plugin commands no one serves here
const records = new Map(); // name -> {fields} | {alternatives}
let section = null;

readFileSync(input, "utf8")
  .split("\n")
  .forEach((text, index) => {
    const line = index + 1;
    const heading = text.match(/^## (.+?)(?: \(subsystem (\d+)\))?$/);
    if (heading) {
      section =
        heading[1] === "Records"
          ? { kind: "records" }
          : { kind: "commands", subsystem: Number(heading[2]), title: heading[1] };
      if (section.kind === "commands" && !heading[2]) fail("a command table needs its subsystem", line);
      return;
    }
    if (!text.startsWith("| `") || !section) return;
    const row = cells(text);
    const name = row[0].replace(/^`|`$/g, "");
    if (section.kind === "records") {
      if (row.length !== 2) fail("a record row has two cells", line);
      if (records.has(name)) fail(`the record ${name} is defined twice`, line);
      const body = row[1];
      if (body.startsWith("either ")) {
        records.set(name, {
          line,
          alternatives: body
            .slice(7)
            .split(" or ")
            .map((alt) => parseForm(alt, line)),
        });
      } else {
        records.set(name, { line, fields: parseFields(body, line) });
      }
      return;
    }
    if (row.length === 1) {
      if (!name.startsWith("plugin:")) fail("only plugin commands may be listed without a row", line);
      unserved.push(name);
      return;
    }
    if (row.length !== 6) fail(`a command row has six cells, this one ${row.length}`, line);
    const [, args, states, cls, result, error] = row;
    if (cls !== "sync" && cls !== "async") fail(`class ${JSON.stringify(cls)} is neither sync nor async`, line);
    commands.push({
      name,
      line,
      subsystem: section.subsystem,
      plugin: name.startsWith("plugin:"),
      cls,
      args: parseFields(args, line),
      states: parseStates(states),
      result: result === "null" ? { kind: "null" } : parseForm(result, line),
      error: error === "none" || error === "message" ? { kind: error } : parseForm(error, line),
    });
  });

// ---- checking ----

{
  const seen = new Set();
  for (const c of commands) {
    if (seen.has(c.name)) fail(`the command ${c.name} is listed twice`, c.line);
    seen.add(c.name);
    if (c.plugin && !/^plugin:[a-z]+\|[a-z_]+$/.test(c.name)) fail(`malformed plugin name ${c.name}`, c.line);
    if (!c.plugin && !/^[a-z][a-z0-9_]*$/.test(c.name)) fail(`malformed command name ${c.name}`, c.line);
    for (const arg of c.args)
      if (arg.form.kind === "nullable") fail(`argument ${arg.key}: write "optional", not "or null"`, c.line);
    if (c.error.kind !== "none" && c.error.kind !== "message" && c.error.kind !== "record")
      fail(`an error is none, message or a record`, c.line);
  }
  for (const name of unserved) if (seen.has(name)) fail(`${name} is both served and unserved`);
}

function usedRecords(form, out, line) {
  if (!form) return;
  if (form.kind === "record") {
    if (!records.has(form.name)) fail(`the record ${form.name} is not defined`, line);
    if (!out.has(form.name)) {
      out.add(form.name);
      const record = records.get(form.name);
      for (const f of record.fields ?? []) usedRecords(f.form, out, record.line);
      for (const a of record.alternatives ?? []) usedRecords(a, out, record.line);
    }
  } else if (form.kind === "array" || form.kind === "nullable") {
    usedRecords(form.of, out, line);
  }
}
{
  const used = new Set();
  for (const c of commands) {
    for (const a of c.args) usedRecords(a.form, used, c.line);
    usedRecords(c.result, used, c.line);
    usedRecords(c.error, used, c.line);
  }
  for (const [name, record] of records)
    if (!used.has(name)) fail(`the record ${name} is named by no command`, record.line);
}

// ---- writing ----

const cxx = (text) => JSON.stringify(text); // plain ASCII texts

function cppSource() {
  const out = [];
  out.push("// The command list as data. Generated from command_list.md by");
  out.push("// tools/generate_command_list.mjs; edit the list, not this file.");
  out.push('#include "tarnwick/command/wire_list.h"');
  out.push("");
  out.push("namespace tarnwick::command {");
  out.push("namespace {");
  out.push("");
  commands.forEach((c, i) => {
    if (c.args.length) {
      const items = c.args.map((a) => `{${cxx(a.key)}, ${cxx(wireText(a.form))}, ${a.optional}}`);
      out.push(`constexpr WireArg kArgs${i}[] = {${items.join(", ")}};`);
    }
    if (c.states.length) out.push(`constexpr std::string_view kStates${i}[] = {${c.states.map(cxx).join(", ")}};`);
  });
  const table = (name, rows) => {
    out.push("");
    out.push(`constexpr WireCommand ${name}[] = {`);
    for (const { c, i } of rows) {
      const result = c.result.kind === "null" ? "null" : wireText(c.result);
      const error = c.error.kind === "record" ? c.error.name : c.error.kind;
      const cls = c.cls === "sync" ? "Class::sync" : "Class::async";
      out.push(
        `    {${cxx(c.name)}, ${c.subsystem}, ${cls}, ${c.args.length ? `kArgs${i}` : "{}"}, ` +
          `${c.states.length ? `kStates${i}` : "{}"}, ${cxx(result)}, ${cxx(error)}},`,
      );
    }
    out.push("};");
  };
  const indexed = commands.map((c, i) => ({ c, i }));
  table("kCommands", indexed.filter(({ c }) => !c.plugin));
  table("kPluginCommands", indexed.filter(({ c }) => c.plugin));
  out.push("");
  out.push("}  // namespace");
  out.push("");
  out.push("std::span<const WireCommand> wire_list() {");
  out.push("  return kCommands;");
  out.push("}");
  out.push("");
  out.push("std::span<const WireCommand> plugin_wire_list() {");
  out.push("  return kPluginCommands;");
  out.push("}");
  out.push("");
  out.push("}  // namespace tarnwick::command");
  return out.join("\n") + "\n";
}

function tsType(form) {
  switch (form.kind) {
    case "null":
      return "null";
    case "primitive":
      return {
        string: "string",
        boolean: "boolean",
        "integer 0-255": "number",
        "unsigned integer": "number",
        integer: "number",
        number: "number",
        "JSON value": "JsonValue",
        "array of strings": "readonly string[]",
        "array of bytes": "readonly number[]",
      }[form.name];
    case "record":
      return form.name;
    case "array": {
      const inner = tsType(form.of);
      return `readonly ${/[ |]/.test(inner) ? `(${inner})` : inner}[]`;
    }
    case "nullable":
      return `${tsType(form.of)} | null`;
    case "literal":
      return JSON.stringify(form.value);
    case "literals":
      return form.values.map((v) => JSON.stringify(v)).join(" | ");
  }
}

function tsFields(fields, indent, optionalMeansNullable) {
  return fields.map((f) => {
    let type = tsType(f.form);
    if (f.optional && optionalMeansNullable && f.form.kind !== "nullable") type += " | null";
    return `${indent}readonly ${f.key}${f.optional ? "?" : ""}: ${type};`;
  });
}

function tsSource() {
  const out = [];
  out.push("// The page's command surface: every command the native side answers, with");
  out.push("// its arguments, its answer and its error. Generated from");
  out.push("// src/command/command_list.md by src/command/tools/generate_command_list.mjs;");
  out.push("// edit the list, not this file.");
  out.push("");
  out.push("export type JsonValue = null | boolean | number | string | readonly JsonValue[] | { readonly [key: string]: JsonValue };");
  for (const [name, record] of records) {
    out.push("");
    if (record.alternatives) {
      out.push(`export type ${name} = ${record.alternatives.map(tsType).join(" | ")};`);
    } else {
      out.push(`export interface ${name} {`);
      out.push(...tsFields(record.fields, "  ", false));
      out.push("}");
    }
  }
  out.push("");
  out.push("// An argument that is optional may be left out or be null.");
  out.push("export interface Commands {");
  for (const c of commands) {
    const args = c.args.length ? `{ ${tsFields(c.args, "", true).join(" ")} }` : "Record<string, never>";
    const error = c.error.kind === "none" ? "never" : c.error.kind === "message" ? "string" : c.error.name;
    out.push(`  readonly ${JSON.stringify(c.name)}: {`);
    out.push(`    args: ${args};`);
    out.push(`    result: ${tsType(c.result)};`);
    out.push(`    error: ${error};`);
    out.push("  };");
  }
  out.push("}");
  out.push("");
  out.push("export type CommandName = keyof Commands;");
  out.push('export type CommandArgs<C extends CommandName> = Commands[C]["args"];');
  out.push('export type CommandResult<C extends CommandName> = Commands[C]["result"];');
  out.push("// What a call may be rejected with: the command's own error, or a message");
  out.push("// of the bridge or the argument reader.");
  out.push('export type CommandError<C extends CommandName> = Commands[C]["error"] | string;');
  out.push("// The commands that take no argument, whose argument object may be left out.");
  out.push("export type CommandWithoutArgs = {");
  out.push('  [C in CommandName]: Commands[C]["args"] extends Record<string, never> ? C : never;');
  out.push("}[CommandName];");
  out.push("");
  return out.join("\n");
}

function grantedSource() {
  const names = [...commands.filter((c) => c.plugin).map((c) => c.name), ...unserved];
  names.sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  const out = ["// The granted plugin commands in byte order of their full names. Generated from", "// src/command/command_list.md; edit the list, not this file."];
  for (const name of names) out.push(`    ${cxx(name)},`);
  return out.join("\n") + "\n";
}

if (outputs.cpp) writeFileSync(outputs.cpp, cppSource());
if (outputs.ts) writeFileSync(outputs.ts, tsSource());
if (outputs.granted) writeFileSync(outputs.granted, grantedSource());
