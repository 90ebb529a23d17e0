// KaTeX with its style sheet and fonts: one chunk, loaded for the first
// note with math.
import "katex/dist/katex.min.css";
import katex from "katex";

export default katex;
