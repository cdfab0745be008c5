import { useMemo } from "react";
import qrcode from "qrcode-generator";

/** A QR code drawn as an inline SVG (no network, no canvas). */
export function QrCode({ data, size = 160, label }: { data: string; size?: number; label?: string }) {
  const path = useMemo(() => {
    const qr = qrcode(0, "M");
    qr.addData(data, "Byte");
    qr.make();
    const n = qr.getModuleCount();
    let d = "";
    for (let r = 0; r < n; r++) for (let c = 0; c < n; c++) if (qr.isDark(r, c)) d += `M${c} ${r}h1v1h-1z`;
    return { d, n };
  }, [data]);
  return (
    <svg width={size} height={size} viewBox={`-2 -2 ${path.n + 4} ${path.n + 4}`} role="img" aria-label={label ?? data}>
      <rect x={-2} y={-2} width={path.n + 4} height={path.n + 4} fill="#fff" />
      <path d={path.d} fill="#000" />
    </svg>
  );
}
