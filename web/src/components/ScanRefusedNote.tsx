import { useEffect, useRef, useState } from "react";
import { useT } from "@/lib/i18n";
import { holdScans, scanNoteStands } from "@/lib/scan-hold";

/**
 * Put in a dialog that sells nothing: while it is shown a scan is refused, and this says a code was
 * read and not taken, until a person changes a field of the place it stands in (its dialog, or its
 * form) by hand. Each place has its own: a dialog that gives way to another (the count to the
 * Z report) gives the new one a note of its own, by its key.
 */
export function ScanRefusedNote() {
  const t = useT();
  const [refused, setRefused] = useState(false);
  const note = useRef<HTMLParagraphElement>(null);
  useEffect(() => holdScans(() => setRefused((s) => scanNoteStands(s, { kind: "refused" }))), []);
  useEffect(() => {
    if (!refused) return;
    const onInput = (e: Event) => {
      // A field of another place (a dialog over this one, the page behind) says nothing of this one.
      const place = note.current?.closest('[role="dialog"], form');
      if (place && !(e.target instanceof Node && place.contains(e.target))) return;
      // Keys of a person (or of a scanner, whose next code is said again at its end) are the browser's
      // own events; the page's taking a code back out of the field is one it makes itself.
      setRefused((s) => scanNoteStands(s, { kind: "changed", byPerson: e.isTrusted }));
    };
    document.addEventListener("input", onInput, true);
    return () => document.removeEventListener("input", onInput, true);
  }, [refused]);
  return refused ? (
    <p ref={note} role="status" className="warning-box">
      {t.pos.scanNotTaken}
    </p>
  ) : null;
}
