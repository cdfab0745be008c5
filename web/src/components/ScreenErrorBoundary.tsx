import { Component, lazy, type ComponentType, type ErrorInfo, type ReactNode } from "react";
import { currentTexts } from "@/lib/i18n";

/** A screen's code that could not be downloaded (a dropped connection, a server restarting). */
export class ScreenLoadError extends Error {
  constructor(cause: unknown) {
    super("screen code failed to load", { cause });
    this.name = "ScreenLoadError";
  }
}

/** A component whose code is fetched on first use; a failed download throws ScreenLoadError. */
export function lazyPart<P extends object>(load: () => Promise<ComponentType<P>>) {
  return lazy(() =>
    load().then(
      (component) => ({ default: component }),
      (e: unknown) => {
        throw new ScreenLoadError(e);
      },
    ),
  );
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
