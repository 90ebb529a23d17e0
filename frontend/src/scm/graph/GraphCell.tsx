// One row's piece of the graph: the lines passing by, arriving and leaving,
// and the commit's node (hollow for a merge).
import type { GraphRow } from "./lanes";

export const LANE_WIDTH = 14;

const x = (lane: number) => LANE_WIDTH / 2 + lane * LANE_WIDTH;

export function GraphCell({ row, width, height, merge, head }: { row: GraphRow; width: number; height: number; merge: boolean; head: boolean }) {
  const mid = height / 2;
  const line = (x1: number, y1: number, x2: number, y2: number, color: number, key: string) =>
    x1 === x2 ? (
      <line key={key} x1={x1} y1={y1} x2={x2} y2={y2} className={`tw-lane tw-lane-${color}`} />
    ) : (
      <path key={key} d={`M${x1} ${y1} C${x1} ${(y1 + y2) / 2} ${x2} ${(y1 + y2) / 2} ${x2} ${y2}`} className={`tw-lane tw-lane-${color}`} fill="none" />
    );
  return (
    <svg className="tw-graph-cell" width={width * LANE_WIDTH} height={height} aria-hidden="true">
      {row.through.map((l, i) => line(x(l.from), 0, x(l.to), height, l.color, `t${i}`))}
      {row.incoming.map((l, i) => line(x(l.from), 0, x(l.to), mid, l.color, `i${i}`))}
      {row.outgoing.map((l, i) => line(x(l.from), mid, x(l.to), height, l.color, `o${i}`))}
      <circle cx={x(row.lane)} cy={mid} r={head ? 5 : 4} className={`tw-node tw-lane-${row.color}${merge ? " tw-node-merge" : ""}${head ? " tw-node-head" : ""}`} />
    </svg>
  );
}
