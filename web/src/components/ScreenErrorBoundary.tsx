import { Component, lazy, type ComponentType, type ErrorInfo, type ReactNode } from "react";
import { currentTexts } from "@/lib/i18n";

/** A screen's code that could not be downloaded (a dropped connection, a server restarting). */
export class ScreenLoadError extends Error {
  constructor(cause: unknown) {
    super("screen code failed to load", { cause });
    this.name = "ScreenLoadError";
  }
}

/**
 * A component whose code is fetched on first use; a failed download throws ScreenLoadError.
 * `preload()` takes the code in ahead of that use. A part whose code is in is handed to React at
 * once: even a settled promise suspends the first drawing, and React then holds the screen that
 * replaces the fallback back for a fraction of a second.
 */
export function lazyPart<P extends object>(load: () => Promise<ComponentType<P>>) {
  let loaded: ComponentType<P> | undefined;
  const fetchCode = () => load().then((component) => (loaded = component));
  const part = lazy(() => {
    if (loaded) return handedOver({ default: loaded });
    return fetchCode().then(
      (component) => ({ default: component }),
      (e: unknown) => {
        throw new ScreenLoadError(e);
      },
    );
  });
  // A failed preload is left for the first drawing, which tries again and says so.
  const preload = () => void fetchCode().catch(() => undefined);
  return Object.assign(part, { preload });
}

/** A thenable that calls back at once, so React's lazy takes the value without suspending. */
function handedOver<T>(value: T): Promise<T> {
  const now = { then: (ok?: (v: T) => unknown) => (ok ? ok(value) : now) };
  return now as unknown as Promise<T>;
}

/**
 * Catches a screen's failure so the rest of the page keeps working, says what
 * happened in the cashier's language and offers to load the page again; the
 * error itself goes to the console for whoever looks into it.
 */
export class ScreenErrorBoundary extends Component<{ children: ReactNode }, { error: unknown }> {
  state: { error: unknown } = { error: null };
  static getDerivedStateFromError(error: unknown) {
    return { error: error ?? new Error("unknown failure") };
  }
  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error(error, info.componentStack);
  }
  render() {
    if (!this.state.error) return this.props.children;
    return <FailedNotice loadFailed={this.state.error instanceof ScreenLoadError} />;
  }
}

/** The sentence and the reload button shown where a screen or a route failed. */
export function FailedNotice({ loadFailed }: { loadFailed: boolean }) {
  const t = currentTexts();
  return (
    <div className="centered-text stack" role="alert">
      <h2>{loadFailed ? t.common.screenLoadFailed : t.common.pageFailed}</h2>
      <button type="button" className="btn btn-default" onClick={() => window.location.reload()}>
        {loadFailed ? t.common.retry : t.common.reload}
      </button>
    </div>
  );
}
