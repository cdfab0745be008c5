import { Component, type ReactNode } from "react";
import { currentTexts } from "@/lib/i18n";

/** Catches a screen's failure so the rest of the page keeps working. */
export class ScreenErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  render() {
    if (!this.state.failed) return this.props.children;
    const t = currentTexts();
    return (
      <div className="centered-text stack" role="alert">
        <h2>{t.common.unexpected}</h2>
        <button className="btn btn-outline" onClick={() => window.location.reload()}>
          {t.common.retry}
        </button>
      </div>
    );
  }
}
