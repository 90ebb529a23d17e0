// A PDF's pages drawn by pdf.js (its worker a module worker of its own):
// each page a canvas with its text layer, drawn when it comes near the view;
// zoom by a factor or to the pane's width; find through the pages' text,
// matches marked in the text layer. Loaded as a chunk of its own with
// pdf.js, the first time a PDF is shown.
import { GlobalWorkerOptions, type PDFDocumentProxy, type PDFPageProxy, TextLayer, getDocument } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { recordLoaded } from "../editor/rich/lazy";

GlobalWorkerOptions.workerSrc = workerUrl;
recordLoaded("pdfjs");

export interface PdfFind {
  readonly matches: number; // occurrences in the whole document
  readonly page: number | null; // the page shown for the current one (1-based)
}

interface PageSlot {
  readonly box: HTMLDivElement;
  drawn: number | null; // the scale it was drawn at
  task: { cancel(): void } | null;
}

// A page's text pieces, read from its stream (pdf.js's own reader iterates
// the stream asynchronously, which this web view does not offer).
async function readText(page: PDFPageProxy): Promise<string[]> {
  const reader = (page.streamTextContent() as ReadableStream<{ items: ({ str?: string } | object)[] }>).getReader();
  const pieces: string[] = [];
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return pieces;
    for (const item of value.items) pieces.push("str" in item && typeof item.str === "string" ? item.str : "");
  }
}

export class PdfPages {
  private readonly slots: PageSlot[] = [];
  private readonly observer: IntersectionObserver;
  private readonly texts = new Map<number, Promise<string[]>>();
  private scale = 1;
  private query = "";
  private width = 0; // of page 1 at scale 1
  private height = 0;

  private constructor(
    private readonly pdf: PDFDocumentProxy,
    private readonly host: HTMLElement,
    first: PDFPageProxy,
  ) {
    const viewport = first.getViewport({ scale: 1 });
    this.width = viewport.width;
    this.height = viewport.height;
    this.observer = new IntersectionObserver((seen) => seen.forEach((e) => e.isIntersecting && void this.draw(Number((e.target as HTMLElement).dataset.page))), {
      root: host,
      rootMargin: "600px 0px",
    });
    for (let n = 1; n <= pdf.numPages; n++) {
      const box = document.createElement("div");
      box.className = "tw-pdf-page";
      box.dataset.page = String(n);
      host.append(box);
      this.slots.push({ box, drawn: null, task: null });
      this.observer.observe(box);
    }
  }

  static async open(bytes: Uint8Array, host: HTMLElement): Promise<PdfPages> {
    const pdf = await getDocument({ data: bytes, useWasm: false, enableXfa: false }).promise;
    const first = await pdf.getPage(1);
    const pages = new PdfPages(pdf, host, first);
    pages.fitWidth();
    await pages.draw(1);
    return pages;
  }

  get count(): number {
    return this.pdf.numPages;
  }

  get zoom(): number {
    return this.scale;
  }

  setScale(scale: number): void {
    this.scale = Math.min(5, Math.max(0.25, scale));
    for (const slot of this.slots) {
      slot.box.style.width = `${Math.floor(this.width * this.scale)}px`;
      slot.box.style.height = `${Math.floor(this.height * this.scale)}px`;
    }
    const seen = this.visiblePage();
    for (const [i, slot] of this.slots.entries()) if (Math.abs(i + 1 - seen) <= 2) void this.draw(i + 1);
  }

  fitWidth(): void {
    const room = Math.max(200, this.host.clientWidth - 32);
    this.setScale(room / this.width);
  }

  // The page most of the view shows.
  visiblePage(): number {
    const top = this.host.scrollTop + this.host.clientHeight / 3;
    const found = this.slots.findIndex((slot) => slot.box.offsetTop + slot.box.offsetHeight > top);
    return found < 0 ? this.slots.length : found + 1;
  }

  showPage(n: number): void {
    this.slots[n - 1]?.box.scrollIntoView({ block: "start" });
  }

  private async draw(n: number): Promise<void> {
    const slot = this.slots[n - 1];
    if (slot === undefined || slot.drawn === this.scale) return;
    slot.task?.cancel();
    const scale = this.scale;
    slot.drawn = scale;
    const page = await this.pdf.getPage(n);
    const viewport = page.getViewport({ scale });
    const ratio = window.devicePixelRatio || 1;
    const canvas = document.createElement("canvas");
    canvas.width = Math.floor(viewport.width * ratio);
    canvas.height = Math.floor(viewport.height * ratio);
    canvas.style.width = `${Math.floor(viewport.width)}px`;
    canvas.style.height = `${Math.floor(viewport.height)}px`;
    const task = page.render({ canvas, viewport, transform: ratio === 1 ? undefined : [ratio, 0, 0, ratio, 0, 0] });
    slot.task = task;
    try {
      await task.promise;
    } catch {
      return; // cancelled by a newer drawing
    }
    if (slot.drawn !== scale) return;
    const text = document.createElement("div");
    text.className = "textLayer";
    slot.box.style.setProperty("--total-scale-factor", String(scale));
    slot.box.style.width = `${Math.floor(viewport.width)}px`;
    slot.box.style.height = `${Math.floor(viewport.height)}px`;
    slot.box.replaceChildren(canvas, text);
    slot.box.dataset.drawn = "true";
    await new TextLayer({ textContentSource: page.streamTextContent(), container: text, viewport }).render();
    this.mark(slot);
  }

  private pageText(n: number): Promise<string[]> {
    let text = this.texts.get(n);
    if (text === undefined) {
      text = this.pdf.getPage(n).then((page) => readText(page));
      this.texts.set(n, text);
    }
    return text;
  }

  private mark(slot: PageSlot): void {
    const query = this.query;
    for (const span of slot.box.querySelectorAll<HTMLElement>(".textLayer span")) {
      const hit = query !== "" && (span.textContent ?? "").toLocaleLowerCase().includes(query);
      span.classList.toggle("tw-pdf-match", hit);
    }
  }

  // Finds `text` (any case); `from` the page to search onwards from.
  async find(text: string, from: number, step: 1 | -1): Promise<PdfFind> {
    this.query = text.trim().toLocaleLowerCase();
    for (const slot of this.slots) if (slot.drawn !== null) this.mark(slot);
    if (this.query === "") return { matches: 0, page: null };
    const counts = await Promise.all(
      this.slots.map(async (_, i) => {
        const joined = (await this.pageText(i + 1)).join(" ").toLocaleLowerCase();
        let count = 0;
        for (let at = joined.indexOf(this.query); at >= 0; at = joined.indexOf(this.query, at + this.query.length)) count += 1;
        return count;
      }),
    );
    const matches = counts.reduce((a, b) => a + b, 0);
    if (matches === 0) return { matches, page: null };
    for (let k = 0; k < counts.length; k++) {
      const index = (((from - 1 + step * k) % counts.length) + counts.length) % counts.length;
      if (counts[index] > 0) {
        this.showPage(index + 1);
        return { matches, page: index + 1 };
      }
    }
    return { matches, page: null };
  }

  destroy(): void {
    this.observer.disconnect();
    for (const slot of this.slots) slot.task?.cancel();
    void this.pdf.destroy();
  }
}
