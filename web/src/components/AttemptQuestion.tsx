import { useEffect, useRef, useState } from "react";
import { useT } from "@/lib/i18n";
import { userMoves } from "@/lib/user-moves";
import { Button } from "./ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogTitle } from "./ui/dialog";
import { toast } from "./ui/toast";

/** The keys of the held question's answers: no key a scanner types, none the till or the browser takes. */
const TAKE_OUT_KEY = "F8";
const KEEP_KEY = "F9";

/**
 * The page's one question before the same body goes out again: mounted once, both answers by keys,
 * the focus on the likelier one (a retry, or "a new one" once the user moved on with other input).
 * Of lines a paid purchase may hold, no answer is likelier: each has its own key, Enter picks neither,
 * and Esc closes it unanswered (the cart stays as it is and nothing is paid).
 */
export function AttemptQuestion() {
  const t = useT();
  const [asked, setAsked] = useState<{ what: string; suggestNew: boolean; purchase?: boolean; held?: boolean; answer: (same: boolean | null) => void } | null>(null);
  const likely = useRef<HTMLButtonElement>(null);
  const quiet = useRef<HTMLDivElement>(null);
  userMoves.ask = (what, suggestNew, purchase) => new Promise((answer) => setAsked({ what, suggestNew, purchase, answer: (same) => answer(same === true) }));
  // Of lines a paid purchase holds: "that was it" takes them out, "a new one" keeps them.
  userMoves.askHeld = (what) => new Promise((answer) => setAsked({ what, suggestNew: false, held: true, answer: (same) => answer(same === null ? null : !same) }));
  const words = asked?.held
    ? { title: t.idem.purchaseTitle, ask: (w: string) => w, same: t.idem.takeOut, fresh: t.idem.keep }
    : asked?.purchase
      ? { title: t.idem.purchaseTitle, ask: t.idem.purchaseAsk, same: t.idem.purchaseSame, fresh: t.idem.purchaseFresh }
      : { title: t.idem.askTitle, ask: t.idem.ask, same: t.idem.same, fresh: t.idem.fresh };
  userMoves.told = (what) => toast.success(t.idem.done(what));
  const reply = (same: boolean | null) => {
    setAsked(null);
    // After the dialog is gone: its closing is not the user moving on from this attempt.
    setTimeout(() => asked?.answer(same));
  };
  const replyRef = useRef(reply);
  replyRef.current = reply;
  const held = asked?.held === true;
  useEffect(() => {
    if (!held) return;
    const onKey = (e: KeyboardEvent) => {
      const key = e.key === TAKE_OUT_KEY ? true : e.key === KEEP_KEY ? false : null;
      if (key !== null) {
        e.preventDefault();
        e.stopPropagation();
        if (!e.repeat) replyRef.current(key);
      } else if (e.key === "Enter" && !(e.target instanceof HTMLButtonElement)) {
        e.preventDefault();
        e.stopPropagation();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [held]);
  const choice = (same: boolean) => {
    const likelier = !held && same !== asked?.suggestNew;
    return (
      <Button ref={likelier ? likely : undefined} variant={likelier || (held && same) ? "default" : "outline"} onClick={() => reply(same)}>
        {same ? words.same : words.fresh}
        {held && <kbd className="key-hint">{same ? TAKE_OUT_KEY : KEEP_KEY}</kbd>}
      </Button>
    );
  };
  return (
    <Dialog open={asked !== null}>
      <DialogContent
        role="alertdialog"
        showClose={false}
        onOpenAutoFocus={(e) => (e.preventDefault(), (held ? quiet : likely).current?.focus())}
        onEscapeKeyDown={(e) => (e.preventDefault(), held && reply(null))}
        onInteractOutside={(e) => e.preventDefault()}
      >
        <DialogTitle>{words.title}</DialogTitle>
        <div ref={quiet} tabIndex={-1} className="focus-quiet">
          <DialogDescription>{asked && words.ask(asked.what)}</DialogDescription>
        </div>
        <DialogFooter>
          {choice(true)}
          {choice(false)}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
