/*
 * Short notices at the top of the window, drawn by sonner: a title, an optional
 * description, in the colour of their kind. The screens call `toast` from here,
 * the one place that knows the library. Nothing is said before the first paint,
 * so sonner is fetched after it; a notice asked for earlier waits for it.
 */
import { lazy, Suspense, useEffect, type ReactNode } from "react";

type Kind = "success" | "error" | "warning";
type Options = { description?: ReactNode };

let library: Promise<typeof import("sonner")> | null = null;
const load = () => (library ??= import("sonner"));

// Sonner's notices reach only a Toaster that is already listening.
let listening: () => void = () => undefined;
const ready = new Promise<void>((resolve) => {
  listening = resolve;
});

function show(kind: Kind, title: ReactNode, options?: Options) {
  void Promise.all([load(), ready]).then(([m]) => m.toast[kind](title, options));
}

export const toast = {
  success: (title: ReactNode, options?: Options) => show("success", title, options),
  error: (title: ReactNode, options?: Options) => show("error", title, options),
  warning: (title: ReactNode, options?: Options) => show("warning", title, options),
  dismiss: () => void load().then((m) => m.toast.dismiss()),
};

const Sonner = lazy(() => load().then((m) => ({ default: m.Toaster })));

function Listening() {
  useEffect(() => listening(), []);
  return null;
}

/** Where the notices appear; mounted once at the page's root. */
export function Toaster() {
  return (
    <Suspense fallback={null}>
      <Sonner position="top-center" richColors theme="system" visibleToasts={3} duration={4000} closeButton />
      <Listening />
    </Suspense>
  );
}
