import { useMemo } from "react";
import { QR_QUIET, qrMatrix, qrPath } from "@/lib/qr-code";

/** The QR code of a text as an inline SVG on white, three modules of quiet zone, crisp edges. */
export function QrCode({ data, size = 128, label }: { data: string; size?: number; label?: string }) {
  const { d, side } = useMemo(() => {
    const m = qrMatrix(data);
    return { d: qrPath(m), side: m.size + 2 * QR_QUIET };
  }, [data]);
  return (
    <svg
      className="qr-image"
      width={size}
      height={size}
      viewBox={`0 0 ${side} ${side}`}
      shapeRendering="crispEdges"
      role="img"
      aria-label={label ?? data}
    >
      <rect width={side} height={side} fill="#fff" />
      <path d={d} fill="#000" />
    </svg>
  );
}
