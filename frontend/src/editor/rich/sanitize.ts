// Note content reaches the page as HTML only through DOMPurify: rendered math
// (KaTeX draws roots and arrows as SVG) and diagrams are cleaned before they
// are shown. Outside links open only for
// the web and e-mail.
import DOMPurify from "dompurify";

export function cleanMathHtml(html: string): DocumentFragment {
  return DOMPurify.sanitize(html, { USE_PROFILES: { html: true, svg: true, mathMl: true }, RETURN_DOM_FRAGMENT: true }) ?? document.createDocumentFragment();
}

export function cleanSvg(svg: string): DocumentFragment {
  return DOMPurify.sanitize(svg, {
    USE_PROFILES: { svg: true, svgFilters: true },
    ADD_TAGS: ["style"],
    RETURN_DOM_FRAGMENT: true,
  }) ?? document.createDocumentFragment();
}

const OUTSIDE = new Set(["http:", "https:", "mailto:"]);

// The address when it is one the desktop may open; null otherwise.
export function outsideLink(href: string): string | null {
  try {
    const url = new URL(href);
    return OUTSIDE.has(url.protocol) ? url.href : null;
  } catch {
    return null;
  }
}
