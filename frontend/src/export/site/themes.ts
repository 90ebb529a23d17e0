// The four site themes and the stylesheet "assets/theme.css": the theme's
// variables, then one fixed sheet that reads them.
export const SITE_THEMES = ["journal", "documentation", "minimal", "midnight"] as const;
export type SiteTheme = (typeof SITE_THEMES)[number];

const VARIABLES: Readonly<Record<SiteTheme, readonly [string, string][]>> = {
  journal: [
    ["--bg", "#eee8db"],
    ["--paper", "#fffdf8"],
    ["--text", "#26231f"],
    ["--muted", "#6f685e"],
    ["--accent", "#356c64"],
    ["--line", "#ded6c8"],
    ["--font", "ui-serif, 'New York', Charter, Georgia, serif"],
  ],
  documentation: [
    ["--bg", "#f4f6f8"],
    ["--paper", "#fff"],
    ["--text", "#17202a"],
    ["--muted", "#65717d"],
    ["--accent", "#146cc1"],
    ["--line", "#dbe1e7"],
    ["--font", "-apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif"],
  ],
  minimal: [
    ["--bg", "#fff"],
    ["--paper", "#fff"],
    ["--text", "#111"],
    ["--muted", "#666"],
    ["--accent", "#111"],
    ["--line", "#e7e7e7"],
    ["--font", "-apple-system, BlinkMacSystemFont, sans-serif"],
  ],
  midnight: [
    ["--bg", "#07111f"],
    ["--paper", "#0d1b2c"],
    ["--text", "#edf7ff"],
    ["--muted", "#9bb3c8"],
    ["--accent", "#55c2e8"],
    ["--line", "#233950"],
    ["--font", "-apple-system, BlinkMacSystemFont, sans-serif"],
  ],
};

const SHEET = `
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--text);font:17px/1.72 var(--font)}
a{color:var(--accent)}
article,main,.site-hero{max-width:780px;margin:0 auto;padding:48px 28px}
article{background:var(--paper);min-height:80vh}
h1,h2,h3,h4,h5,h6{line-height:1.16}
h1{font-size:clamp(2rem,5vw,3.2rem);margin:.2em 0 .4em}
.eyebrow,.meta,.note-card span,footer{font-size:13px;letter-spacing:.06em;text-transform:uppercase;color:var(--muted)}
.eyebrow a{color:inherit;text-decoration:none}
.note-grid{list-style:none;margin:0;padding:0;display:grid;gap:18px}
.note-card{background:var(--paper);border:1px solid var(--line);border-radius:12px;padding:20px 22px}
.note-card a{text-decoration:none;color:var(--text)}
.note-card h2{margin:0 0 .3em;font-size:1.3em}
.note-card p{margin:0 0 .6em;color:var(--muted)}
code{font-family:ui-monospace,SFMono-Regular,Menlo,Consolas,monospace;font-size:.88em;background:var(--bg);border-radius:4px;padding:.1em .3em}
pre{background:var(--bg);border:1px solid var(--line);border-radius:8px;padding:14px 16px;overflow-x:auto}
pre code{background:none;padding:0}
blockquote{margin:1.2em 0;padding:.2em 1.1em;border-left:4px solid var(--accent);color:var(--muted)}
table{width:100%;border-collapse:collapse;margin:1.2em 0}
th,td{border:1px solid var(--line);padding:8px 10px;text-align:left}
img{max-width:100%;height:auto}
li.task{list-style:none}
.empty{min-height:70vh;display:flex;flex-direction:column;align-items:center;justify-content:center;text-align:center}
footer{max-width:780px;margin:0 auto;padding:24px 28px 48px;border-top:1px solid var(--line)}
@media (max-width:600px){body{font-size:16px}article,main,.site-hero{padding:28px 18px}footer{padding:20px 18px 32px}}
`;

export function themeCss(theme: SiteTheme): string {
  return `:root{${VARIABLES[theme].map(([name, value]) => `${name}:${value}`).join(";")};color-scheme:light dark}${SHEET}`;
}
