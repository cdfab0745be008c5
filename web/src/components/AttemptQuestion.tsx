import { useState } from "react";
import { useT } from "@/lib/i18n";
import { userSide } from "@/lib/user-moves";
import { Button } from "./ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogTitle } from "./ui/dialog";

/** The page's one question before the same body goes out again: mounted once, both answers by keys. */
export function AttemptQuestion() {
  const t = useT();
  const [asked, setAsked] = useState<{ what: string; answer: (same: boolean) => void } | null>(null);
  userSide.ask = (what) => new Promise((answer) => setAsked({ what, answer }));
  const reply = (same: boolean) => {
    setAsked(null);
    // After the dialog is gone: its closing is not the user moving on from this attempt.
    setTimeout(() => asked?.answer(same));
  };
  return (
    <Dialog open={asked !== null}>
      <DialogContent role="alertdialog" showClose={false} onEscapeKeyDown={(e) => e.preventDefault()} onInteractOutside={(e) => e.preventDefault()}>
        <DialogTitle>{t.idem.askTitle}</DialogTitle>
        <DialogDescription>{asked && t.idem.ask(asked.what)}</DialogDescription>
        <DialogFooter>
          <Button onClick={() => reply(true)}>{t.idem.same}</Button>
          <Button variant="outline" onClick={() => reply(false)}>
            {t.idem.fresh}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
