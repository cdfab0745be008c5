import type { ReactNode } from "react";
import { LazyAccountMenu } from "./LazyAccountMenu";

/** Header with the screen's title and the account menu, then the screen. */
export function ScreenFrame({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <div className="screen">
      <header className="screen-header">
        <h1 className="screen-title">{title}</h1>
        <LazyAccountMenu />
      </header>
      <div className="screen-body">{children}</div>
    </div>
  );
}
