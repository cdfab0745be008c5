/*
 * Short notices at the top of the window, drawn by sonner: a title, an optional
 * description, in the colour of their kind. The screens call `toast` from here,
 * the one place that knows the library. Most screens come up without a word, so
 * sonner is fetched with the first notice, which waits for it.
 */
import { lazy, Suspense, useEffect, useSyncExternalStore, type ReactNode } from "react";

type Kind = "success" | "error" | "warning";
type Options = { description?: ReactNode };

let library: Promise<typeof import("sonner")> | null = null;
const load = () => (library ??= import("sonner"));

// Sonner's notices reach only a Toaster that is already listening.
let listening: () => void = () => undefined;
const ready = new Promise<void>((resolve) => {
  listening = resolve;
});

// Whether a notice was asked for yet: the Toaster draws sonner from then on.
let wanted = false;
const watchers = new Set<() => void>();
function want() {
  if (wanted) return;
  wanted = true;
  for (const w of watchers) w();
}
const watchWanted = (w: () => void) => {
  watchers.add(w);
  return () => void watchers.delete(w);
};

function show(kind: Kind, title: ReactNode, options?: Options) {
  want();
  void Promise.all([load(), ready]).then(([m]) => m.toast[kind](title, options));
}

export const toast = {
  success: (title: ReactNode, options?: Options) => show("success", title, options),
  error: (title: ReactNode, options?: Options) => show("error", title, options),
  warning: (title: ReactNode, options?: Options) => show("warning", title, options),
  // Nothing to take away before the first notice, and no reason to fetch sonner for it.
  dismiss: () => void (wanted && load().then((m) => m.toast.dismiss())),
};

const Sonner = lazy(() => load().then((m) => ({ default: m.Toaster })));

function Listening() {
  useEffect(() => listening(), []);
  return null;
}

/** Where the notices appear; mounted once at the page's root. */
export function Toaster() {
  const drawn = useSyncExternalStore(watchWanted, () => wanted, () => false);
  if (!drawn) return null;
  return (
    <Suspense fallback={null}>
      <Sonner position="top-center" richColors theme="system" visibleToasts={3} duration={4000} closeButton />
      <Listening />
    </Suspense>
  );
}
