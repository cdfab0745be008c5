/*
 * Short notices at the top of the window: a title, an optional description, in
 * the colour of their kind; each leaves after four seconds, at most three at once.
 * The screens only ever say a sentence this way, so no toast library is loaded.
 */
import { useSyncExternalStore, type ReactNode } from "react";
import { X } from "lucide-react";

type Kind = "success" | "error" | "warning";

interface Notice {
  id: number;
  kind: Kind;
  title: ReactNode;
  description?: ReactNode;
}

const SHOWN_MS = 4000;
const AT_ONCE = 3;
let notices: readonly Notice[] = [];
let nextId = 1;
const listeners = new Set<() => void>();

function publish(next: readonly Notice[]) {
  notices = next;
  for (const l of listeners) l();
}

function dismiss(id: number) {
  if (notices.some((n) => n.id === id)) publish(notices.filter((n) => n.id !== id));
}

function show(kind: Kind, title: ReactNode, options?: { description?: ReactNode }): number {
  const id = nextId++;
  publish([...notices, { id, kind, title, description: options?.description }].slice(-AT_ONCE));
  setTimeout(() => dismiss(id), SHOWN_MS);
  return id;
}

export const toast = {
  success: (title: ReactNode, options?: { description?: ReactNode }) => show("success", title, options),
  error: (title: ReactNode, options?: { description?: ReactNode }) => show("error", title, options),
  warning: (title: ReactNode, options?: { description?: ReactNode }) => show("warning", title, options),
  dismiss,
};

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Where the notices appear; mounted once at the page's root. */
export function Toaster() {
  const list = useSyncExternalStore(subscribe, () => notices);
  return (
    <section className="toaster" aria-label="Notifications" aria-live="polite">
      {list.map((n) => (
        <div key={n.id} className={`toast toast-${n.kind}`} role="status" data-type={n.kind}>
          <div className="toast-text">
            <div className="toast-title">{n.title}</div>
            {n.description && <div className="toast-description">{n.description}</div>}
          </div>
          <button type="button" className="toast-close" aria-label="Close" onClick={() => dismiss(n.id)}>
            <X size={14} aria-hidden />
          </button>
        </div>
      ))}
    </section>
  );
}
