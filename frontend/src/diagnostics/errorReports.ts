// Every uncaught error and unhandled rejection of the page goes to the
// diagnostic log as one entry (its stack on the following lines), and so does
// every refusal of the content security policy.

export function errorEntry(event: Pick<ErrorEvent, "message" | "filename" | "lineno" | "colno" | "error">): string {
  const stack = event.error instanceof Error && event.error.stack ? event.error.stack : "";
  return `ERROR ${event.message} at ${[event.filename, event.lineno, event.colno].join(":")}\n${stack}`;
}

export function rejectionEntry(reason: unknown): string {
  if (reason instanceof Error) return `REJECTED ${String(reason)}\n${reason.stack ?? ""}`;
  let text: string;
  try {
    text = typeof reason === "object" && reason !== null ? JSON.stringify(reason) : String(reason);
  } catch {
    text = String(reason);
  }
  return `REJECTED ${text}`;
}

// A refusal by the page's content security policy.
export function policyEntry(event: Pick<SecurityPolicyViolationEvent, "violatedDirective" | "blockedURI" | "sourceFile" | "lineNumber">): string {
  return `POLICY ${event.violatedDirective} blocked ${event.blockedURI || "inline"} at ${event.sourceFile}:${event.lineNumber}`;
}

// Installs the reports on `target`; returns their removal.
export function installErrorReports(target: Window, log: (lines: string[]) => void): () => void {
  const onError = (event: ErrorEvent) => log([errorEntry(event)]);
  const onRejection = (event: PromiseRejectionEvent) => log([rejectionEntry(event.reason)]);
  const onPolicy = (event: SecurityPolicyViolationEvent) => log([policyEntry(event)]);
  target.addEventListener("error", onError);
  target.addEventListener("unhandledrejection", onRejection);
  target.document.addEventListener("securitypolicyviolation", onPolicy);
  return () => {
    target.document.removeEventListener("securitypolicyviolation", onPolicy);
    target.removeEventListener("error", onError);
    target.removeEventListener("unhandledrejection", onRejection);
  };
}
