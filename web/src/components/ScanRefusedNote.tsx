import { useEffect, useState } from "react";
import { useT } from "@/lib/i18n";
import { holdScans } from "@/lib/scan-hold";

/** Put in a dialog that sells nothing: while it is shown a scan is refused, and this says a code was read and not taken. */
export function ScanRefusedNote() {
  const t = useT();
  const [refused, setRefused] = useState(false);
  useEffect(() => holdScans(() => setRefused(true)), []);
  return refused ? (
    <p role="status" className="warning-box">
      {t.pos.scanNotTaken}
    </p>
  ) : null;
}
