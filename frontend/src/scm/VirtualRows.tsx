// A long list drawn a screenful at a time: rows of one height, only those in
// view (and a few around them) in the page, so ten thousand changes scroll
// as easily as ten.
import { type KeyboardEvent, type ReactNode, useEffect, useRef, useState } from "react";

const ROW_HEIGHT = 24;
const OVERSCAN = 12;

export function VirtualRows<T>({
  rows,
  render,
  keyOf,
  label,
  className,
  rowHeight = ROW_HEIGHT,
  current,
  onKeyDown,
}: {
  rows: readonly T[];
  render(row: T, index: number): ReactNode;
  keyOf(row: T): string;
  label: string;
  className?: string;
  rowHeight?: number;
  current?: number; // the row the keyboard is on, kept in view
  onKeyDown?(event: KeyboardEvent<HTMLDivElement>): void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [top, setTop] = useState(0);
  const [height, setHeight] = useState(600);
  useEffect(() => {
    const element = box.current;
    if (element === null) return;
    const measure = () => setHeight(element.clientHeight || 600);
    measure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(element);
    return () => observer?.disconnect();
  }, []);
  useEffect(() => {
    const element = box.current;
    if (element === null || current === undefined || current < 0) return;
    const y = current * rowHeight;
    if (y < element.scrollTop) element.scrollTop = y;
    else if (y + rowHeight > element.scrollTop + element.clientHeight) element.scrollTop = y + rowHeight - element.clientHeight;
  }, [current, rowHeight]);
  const first = Math.max(0, Math.floor(top / rowHeight) - OVERSCAN);
  const last = Math.min(rows.length, Math.ceil((top + height) / rowHeight) + OVERSCAN);
  return (
    <div ref={box} className={`tw-virtual ${className ?? ""}`} role="tree" aria-label={label} tabIndex={0} onKeyDown={onKeyDown} onScroll={(e) => setTop(e.currentTarget.scrollTop)}>
      <div className="tw-virtual-inner" style={{ height: rows.length * rowHeight }}>
        {rows.slice(first, last).map((row, i) => (
          <div key={keyOf(row)} className="tw-virtual-row" style={{ top: (first + i) * rowHeight, height: rowHeight }}>
            {render(row, first + i)}
          </div>
        ))}
      </div>
    </div>
  );
}
