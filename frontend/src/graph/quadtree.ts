// The push of every node on every other, approximated (Barnes–Hut): the
// nodes are put in a quadtree whose cells know how many nodes they hold and
// their centre of mass, and a cell seen from far enough away (its width over
// the distance below `theta`) pushes as one body at that centre. A step
// costs about n log n instead of n². The push between two nodes is
// `strength / d` along the line between them, and none beyond `range`; a
// cell taken as one body is in range or not by its centre.
// Nodes closer than a cell can be split (on one spot, say) push each other
// in a direction of their own, so no two stay together.

export interface Repulsion {
  readonly strength: number;
  readonly range: number;
  readonly theta: number; // 0: every pair exactly
}

// Cells are split at most this deep; nodes that still share a cell are kept
// in a list in it.
const MAX_DEPTH = 40;
const NONE = -1;
const SPLIT = -2;

export class Quadtree {
  private capacity = 0;
  private cells = 0;
  // Per cell: its first child (four in a row, or NONE), its node (NONE when
  // empty, SPLIT when it has children), how many nodes it holds, the sum of
  // their places while the tree is built and their centre once it is, and
  // its square (centre and half its width).
  private child = new Int32Array(0);
  private node = new Int32Array(0);
  private mass = new Float64Array(0);
  private sumX = new Float64Array(0);
  private sumY = new Float64Array(0);
  private midX = new Float64Array(0);
  private midY = new Float64Array(0);
  private half = new Float64Array(0);
  // Nodes sharing a cell at the deepest level, one after the other.
  private next = new Int32Array(0);
  private x: Float64Array = new Float64Array(0);
  private y: Float64Array = new Float64Array(0);
  private count = 0;

  // Puts the nodes at (`x[i]`, `y[i]`) in the tree, replacing what it held.
  build(x: Float64Array, y: Float64Array, count: number): void {
    this.x = x;
    this.y = y;
    this.count = count;
    if (this.next.length < count) this.next = new Int32Array(count);
    this.reserve(Math.max(16, 2 * count + 8));
    this.cells = 0;
    if (count === 0) return;
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    for (let i = 0; i < count; i++) {
      minX = Math.min(minX, x[i]);
      maxX = Math.max(maxX, x[i]);
      minY = Math.min(minY, y[i]);
      maxY = Math.max(maxY, y[i]);
    }
    const root = this.cell((minX + maxX) / 2, (minY + maxY) / 2, Math.max(maxX - minX, maxY - minY, 1e-3) / 2 + 1e-3);
    for (let i = 0; i < count; i++) this.insert(root, i);
    for (let c = 0; c < this.cells; c++)
      if (this.mass[c] > 0) {
        this.sumX[c] /= this.mass[c];
        this.sumY[c] /= this.mass[c];
      }
  }

  // Adds to `outX`, `outY` the push each node gets from all the others.
  push({ strength, range, theta }: Repulsion, outX: Float64Array, outY: Float64Array): void {
    if (this.cells === 0) return;
    const { x, y, child, node, mass, sumX, sumY, midX, midY, half, next } = this;
    const stack = new Int32Array(4 * MAX_DEPTH + 8);
    const theta2 = theta * theta;
    const range2 = range * range;
    for (let i = 0; i < this.count; i++) {
      const px = x[i];
      const py = y[i];
      let fx = 0;
      let fy = 0;
      let top = 0;
      stack[top++] = 0;
      while (top > 0) {
        const c = stack[--top];
        // A cell wholly out of range pushes nothing.
        const gapX = Math.max(0, Math.abs(px - midX[c]) - half[c]);
        const gapY = Math.max(0, Math.abs(py - midY[c]) - half[c]);
        if (gapX * gapX + gapY * gapY > range2) continue;
        if (node[c] !== SPLIT) {
          for (let j = node[c]; j !== NONE; j = next[j]) {
            if (j === i) continue;
            let ex = px - x[j];
            let ey = py - y[j];
            let d2 = ex * ex + ey * ey;
            if (d2 > range2) continue;
            if (d2 < 1e-6) {
              [ex, ey] = apart(i, j);
              d2 = ex * ex + ey * ey;
            }
            fx += (ex * strength) / d2;
            fy += (ey * strength) / d2;
          }
          continue;
        }
        const m = mass[c];
        const ex = px - sumX[c];
        const ey = py - sumY[c];
        const d2 = ex * ex + ey * ey;
        const width = 2 * half[c];
        const inside = gapX === 0 && gapY === 0;
        if (!inside && width * width < theta2 * d2) {
          if (d2 <= range2) {
            fx += (ex * strength * m) / d2;
            fy += (ey * strength * m) / d2;
          }
          continue;
        }
        const first = child[c];
        for (let k = 0; k < 4; k++) if (mass[first + k] > 0) stack[top++] = first + k;
      }
      outX[i] += fx;
      outY[i] += fy;
    }
  }

  private insert(root: number, i: number): void {
    const { x, y } = this;
    let c = root;
    for (let depth = 0; ; depth++) {
      this.mass[c] += 1;
      this.sumX[c] += x[i];
      this.sumY[c] += y[i];
      const held = this.node[c];
      if (held === NONE) {
        this.node[c] = i;
        this.next[i] = NONE;
        return;
      }
      if (held !== SPLIT) {
        if (depth >= MAX_DEPTH) {
          this.next[i] = held;
          this.node[c] = i;
          return;
        }
        // Split the cell: the node it held goes down a level first.
        this.split(c);
        const below = this.quadrant(c, x[held], y[held]);
        this.mass[below] = 1;
        this.sumX[below] = x[held];
        this.sumY[below] = y[held];
        this.node[below] = held;
        this.next[held] = NONE;
      }
      c = this.quadrant(c, x[i], y[i]);
    }
  }

  private split(c: number): void {
    const h = this.half[c] / 2;
    const first = this.cell(this.midX[c] - h, this.midY[c] - h, h);
    this.cell(this.midX[c] + h, this.midY[c] - h, h);
    this.cell(this.midX[c] - h, this.midY[c] + h, h);
    this.cell(this.midX[c] + h, this.midY[c] + h, h);
    this.child[c] = first;
    this.node[c] = SPLIT;
  }

  private quadrant(c: number, px: number, py: number): number {
    return this.child[c] + (px >= this.midX[c] ? 1 : 0) + (py >= this.midY[c] ? 2 : 0);
  }

  private cell(cx: number, cy: number, half: number): number {
    if (this.cells === this.capacity) this.reserve(this.capacity * 2);
    const c = this.cells++;
    this.child[c] = NONE;
    this.node[c] = NONE;
    this.mass[c] = 0;
    this.sumX[c] = 0;
    this.sumY[c] = 0;
    this.midX[c] = cx;
    this.midY[c] = cy;
    this.half[c] = half;
    return c;
  }

  private reserve(capacity: number): void {
    if (capacity <= this.capacity) return;
    const grow = <T extends Int32Array | Float64Array>(old: T, make: (n: number) => T): T => {
      const made = make(capacity);
      made.set(old.subarray(0, this.cells));
      return made;
    };
    const ints = (n: number) => new Int32Array(n);
    const floats = (n: number) => new Float64Array(n);
    this.child = grow(this.child, ints);
    this.node = grow(this.node, ints);
    this.mass = grow(this.mass, floats);
    this.sumX = grow(this.sumX, floats);
    this.sumY = grow(this.sumY, floats);
    this.midX = grow(this.midX, floats);
    this.midY = grow(this.midY, floats);
    this.half = grow(this.half, floats);
    this.capacity = capacity;
  }
}

// The direction two nodes on one spot part in: fixed for the pair, opposite
// for each of them, never zero.
function apart(i: number, j: number): [number, number] {
  const [a, b, sign] = i < j ? [i, j, 1] : [j, i, -1];
  const angle = ((a * 2654435761 + b * 40503) % 6283) / 1000;
  return [sign * Math.cos(angle) * 1e-2, sign * Math.sin(angle) * 1e-2];
}
