// The start screen: asks the native side for its host information once and
// shows it, or the reason it could not.
import { useEffect, useState } from "react";
import { inDesktopShell, invoke } from "./bridge";
import type { HostInfo } from "./commands";

type Status = { state: "loading" } | { state: "ready"; info: HostInfo } | { state: "failed"; reason: string };

function describe(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return JSON.stringify(error);
}

export function StartScreen() {
  const [status, setStatus] = useState<Status>({ state: "loading" });

  useEffect(() => {
    if (!inDesktopShell()) {
      setStatus({ state: "failed", reason: "Not running inside the desktop application." });
      return;
    }
    invoke("host_info").then(
      (info) => setStatus({ state: "ready", info }),
      (error: unknown) => setStatus({ state: "failed", reason: describe(error) }),
    );
  }, []);

  return (
    <main className="tw-start">
      <h1 className="tw-start-title">Tarnwick</h1>
      {status.state === "loading" && <p className="tw-start-note">Starting…</p>}
      {status.state === "failed" && <p className="tw-start-error">{status.reason}</p>}
      {status.state === "ready" && (
        <dl className="tw-host-info" data-os-version={status.info.osVersion}>
          {Object.entries(status.info).map(([key, value]) => (
            <div key={key} className="tw-host-info-row">
              <dt>{key}</dt>
              <dd>{typeof value === "string" ? value : JSON.stringify(value)}</dd>
            </div>
          ))}
        </dl>
      )}
    </main>
  );
}
