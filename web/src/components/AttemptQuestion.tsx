import { useRef, useState } from "react";
import { useT } from "@/lib/i18n";
import { userMoves } from "@/lib/user-moves";
import { Button } from "./ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogTitle } from "./ui/dialog";
import { toast } from "./ui/toast";

/**
 * The page's one question before the same body goes out again: mounted once, both answers by keys,
 * the focus on the likelier one (a retry, or "a new one" once the user moved on with other input).
 */
export function AttemptQuestion() {
  const t = useT();
  const [asked, setAsked] = useState<{ what: string; suggestNew: boolean; purchase?: boolean; held?: boolean; answer: (same: boolean) => void } | null>(null);
  const likely = useRef<HTMLButtonElement>(null);
  userMoves.ask = (what, suggestNew, purchase) => new Promise((answer) => setAsked({ what, suggestNew, purchase, answer }));
  // Of lines a kept purchase holds: "that was it" takes them out, "a new one" keeps them.
  userMoves.askHeld = (what, suggestKeep) => new Promise((answer) => setAsked({ what, suggestNew: suggestKeep, held: true, answer: (same) => answer(!same) }));
  const words = asked?.held
    ? { title: t.idem.purchaseTitle, ask: (w: string) => w, same: t.idem.takeOut, fresh: t.idem.keep }
    : asked?.purchase
      ? { title: t.idem.purchaseTitle, ask: t.idem.purchaseAsk, same: t.idem.purchaseSame, fresh: t.idem.purchaseFresh }
      : { title: t.idem.askTitle, ask: t.idem.ask, same: t.idem.same, fresh: t.idem.fresh };
  userMoves.told = (what) => toast.success(t.idem.done(what));
  const reply = (same: boolean) => {
    setAsked(null);
    // After the dialog is gone: its closing is not the user moving on from this attempt.
    setTimeout(() => asked?.answer(same));
  };
  const choice = (same: boolean) => (
    <Button ref={same !== asked?.suggestNew ? likely : undefined} variant={same !== asked?.suggestNew ? "default" : "outline"} onClick={() => reply(same)}>
      {same ? words.same : words.fresh}
    </Button>
  );
  return (
    <Dialog open={asked !== null}>
      <DialogContent
        role="alertdialog"
        showClose={false}
        onOpenAutoFocus={(e) => (e.preventDefault(), likely.current?.focus())}
        onEscapeKeyDown={(e) => e.preventDefault()}
        onInteractOutside={(e) => e.preventDefault()}
      >
        <DialogTitle>{words.title}</DialogTitle>
        <DialogDescription>{asked && words.ask(asked.what)}</DialogDescription>
        <DialogFooter>
          {choice(true)}
          {choice(false)}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
