// A small menu at the pointer: its items, each run once; a click elsewhere or
// Escape closes it.
import { useEffect, useRef } from "react";

export interface MenuItem {
  readonly id: string;
  readonly label: string;
  run(): void;
}

export interface MenuRequest {
  readonly x: number;
  readonly y: number;
  readonly items: readonly MenuItem[];
}

export function ContextMenu({ request, onClose }: { request: MenuRequest; onClose(): void }) {
  const menu = useRef<HTMLUListElement>(null);
  useEffect(() => {
    menu.current?.querySelector<HTMLButtonElement>("button")?.focus();
    const away = (event: MouseEvent) => {
      if (!menu.current?.contains(event.target as Node)) onClose();
    };
    const key = (event: KeyboardEvent) => event.key === "Escape" && onClose();
    document.addEventListener("mousedown", away);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("mousedown", away);
      document.removeEventListener("keydown", key);
    };
  }, [onClose]);
  return (
    <ul ref={menu} className="tw-context-menu" role="menu" style={{ left: request.x, top: request.y }}>
      {request.items.map((item) => (
        <li key={item.id} role="none">
          <button
            type="button"
            role="menuitem"
            data-menu-item={item.id}
            onClick={() => {
              onClose();
              item.run();
            }}
          >
            {item.label}
          </button>
        </li>
      ))}
    </ul>
  );
}
