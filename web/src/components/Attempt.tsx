/*
 * What the page tells of a request whose reply was lost: the open attempt, when a dialog or
 * screen opens on its target, and an earlier body learnt booked, as itself.
 */
import { useState, useSyncExternalStore, type Ref } from "react";
import { pageKeeper } from "@/lib/api/idempotency";
import { useT } from "@/lib/i18n";
import { Button } from "./ui/button";

/** Said when the dialog or screen opens on a target whose last attempt has no known outcome, until it has one. */
export function OpenAttempt({ target }: { target: string }) {
  const t = useT();
  const [at] = useState(() => pageKeeper.attempt(target));
  const now = useSyncExternalStore(pageKeeper.subscribe, () => pageKeeper.attempt(target));
  // What was sent last, as its dialog named it.
  const what = at && now === at && at.sent.at(-1)?.shownAs;
  return what ? (
    <p role="status" className="error-text">
      {t.idem.open(what)}
    </p>
  ) : null;
}

/** An earlier body, whose reply was lost, was booked: what it was, and the lines of this one it held. */
export interface Earlier {
  booked: string;
  held: string;
  /** "Keep them: a new purchase" is the default (the cart was emptied since). */
  keep?: boolean;
}

/** The earlier booking told as itself; for lines it held, the user's one choice: take them out or keep them. */
export function EarlierChoice({ e, onTake, onDone, first }: { e: Earlier; onTake: () => void; onDone: () => void; first?: Ref<HTMLButtonElement> }) {
  const t = useT();
  const choice = (keep: boolean) => (
    <Button ref={keep === !!e.keep ? first : undefined} variant={keep === !!e.keep ? "default" : "outline"} onClick={() => (keep || onTake(), onDone())}>
      {keep ? t.idem.keep : t.idem.takeOut}
    </Button>
  );
  return (
    <div role="status" className="form-stack">
      <p className="error-text">{e.booked}</p>
      {e.held && (
        <>
          <p>{t.idem.held(e.held)}</p>
          <div className="row gap">
            {choice(false)}
            {choice(true)}
          </div>
        </>
      )}
    </div>
  );
}
