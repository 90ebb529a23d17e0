// Links between notes: "[[target]]", "[[target|shown text]]",
// "[[target#heading]]", and the embedding form "![[target]]". The syntax is a
// text construct for micromark; the tree gets a "wikiLink" node with the
// parts of the link, so the note's own bytes stay in its source positions.
import type { CompileContext, Extension as FromMarkdownExtension, Token } from "mdast-util-from-markdown";
import type { Code, Effects, Extension, HtmlExtension, State, TokenizeContext } from "micromark-util-types";

export interface WikiLink {
  type: "wikiLink";
  target: string;
  heading: string | null;
  alias: string | null;
  embed: boolean;
  position?: import("unist").Position;
  data?: Record<string, unknown>;
}

declare module "mdast" {
  interface PhrasingContentMap {
    wikiLink: WikiLink;
  }
  interface RootContentMap {
    wikiLink: WikiLink;
  }
}

declare module "micromark-util-types" {
  interface TokenTypeMap {
    wikiLink: "wikiLink";
    wikiLinkMarker: "wikiLinkMarker";
    wikiLinkEmbed: "wikiLinkEmbed";
    wikiLinkData: "wikiLinkData";
  }
}

const BANG = 33;
const OPEN = 91;
const CLOSE = 93;

// The parts of a link's inner text "target#heading|alias".
export function wikiLinkParts(inner: string): { target: string; heading: string | null; alias: string | null } {
  const bar = inner.indexOf("|");
  const link = bar < 0 ? inner : inner.slice(0, bar);
  const alias = bar < 0 ? null : inner.slice(bar + 1);
  const hash = link.indexOf("#");
  return {
    target: (hash < 0 ? link : link.slice(0, hash)).trim(),
    heading: hash < 0 ? null : link.slice(hash + 1).trim(),
    alias: alias === null ? null : alias.trim(),
  };
}

function tokenizeWikiLink(this: TokenizeContext, effects: Effects, ok: State, nok: State): State {
  let size = 0;
  const start: State = (code) => {
    effects.enter("wikiLink");
    if (code === BANG) {
      effects.enter("wikiLinkEmbed");
      effects.consume(code);
      effects.exit("wikiLinkEmbed");
      return firstOpen;
    }
    return firstOpen(code);
  };
  const firstOpen: State = (code) => {
    if (code !== OPEN) return nok(code);
    effects.enter("wikiLinkMarker");
    effects.consume(code);
    return secondOpen;
  };
  const secondOpen: State = (code) => {
    if (code !== OPEN) return nok(code);
    effects.consume(code);
    effects.exit("wikiLinkMarker");
    effects.enter("wikiLinkData");
    return data;
  };
  const data: State = (code: Code) => {
    if (code === null || code < -2 || code === OPEN) return nok(code);
    if (code === CLOSE) {
      if (size === 0) return nok(code);
      effects.exit("wikiLinkData");
      effects.enter("wikiLinkMarker");
      effects.consume(code);
      return secondClose;
    }
    effects.consume(code);
    size += 1;
    return data;
  };
  const secondClose: State = (code) => {
    if (code !== CLOSE) return nok(code);
    effects.consume(code);
    effects.exit("wikiLinkMarker");
    effects.exit("wikiLink");
    return ok;
  };
  return start;
}

const construct = { name: "wikiLink", tokenize: tokenizeWikiLink };

export function wikiLinkSyntax(): Extension {
  return { text: { [OPEN]: construct, [BANG]: construct } };
}

export function wikiLinkFromMarkdown(): FromMarkdownExtension {
  function current(context: CompileContext): WikiLink {
    return context.stack[context.stack.length - 1] as unknown as WikiLink;
  }
  return {
    enter: {
      wikiLink(this: CompileContext, token: Token) {
        const node: WikiLink = { type: "wikiLink", target: "", heading: null, alias: null, embed: false };
        this.enter(node as never, token);
      },
    },
    exit: {
      wikiLinkEmbed(this: CompileContext) {
        current(this).embed = true;
      },
      wikiLinkData(this: CompileContext, token: Token) {
        Object.assign(current(this), wikiLinkParts(this.sliceSerialize(token)));
      },
      wikiLink(this: CompileContext, token: Token) {
        this.exit(token);
      },
    },
  };
}

// For micromark's HTML output: a link between notes as a marked span of its
// inner text ("!" first for an embedding).
export function wikiLinkHtml(): HtmlExtension {
  let embed = false;
  return {
    enter: {
      wikiLink() {
        embed = false;
      },
      wikiLinkEmbed() {
        embed = true;
      },
    },
    exit: {
      wikiLinkData(token) {
        this.tag(`<span class="wikilink${embed ? " embed" : ""}">`);
        this.raw(this.encode(this.sliceSerialize(token)));
        this.tag("</span>");
      },
    },
  };
}
