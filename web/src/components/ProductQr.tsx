import { useState } from "react";
import { QrCode as QrIcon } from "lucide-react";
import { Button } from "./ui/button";
import { Dialog, DialogContent, DialogHeader, DialogTitle } from "./ui/dialog";
import { QrCode } from "./QrCode";
import { useT } from "@/lib/i18n";
import { generateStoreCode } from "@/lib/product-qr";
import { printOnly } from "@/lib/print-only";
import { formatMoney } from "@/utils/money";
import "./selling.css";

export { QrCode } from "./QrCode";
export { eanCheckDigit, generateStoreCode } from "@/lib/product-qr";

export interface ProductQrProps {
  /** The variant's barcode, or else its SKU; may be empty. */
  code: string;
  /** Product and variant names, trimmed, the non-empty ones joined by " · ". */
  name: string;
  /** Tiyin, or null when the price field holds no valid amount. */
  priceAmount: number | null;
  onGenerate: (code: string) => void;
}

/** The label text of a product and its variant. */
export function labelName(productName: string, variantName: string): string {
  return [productName.trim(), variantName.trim()].filter((s) => s !== "").join(" · ");
}

/** One variant's QR panel: its code as a QR image and the printable label. */
export default function ProductQr({ code, name, priceAmount, onGenerate }: ProductQrProps) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const trimmed = code.trim();
  return (
    <div className="product-qr">
      {trimmed !== "" ? (
        <button type="button" className="qr-thumb" aria-label={t.labels.show} onClick={() => setOpen(true)}>
          <QrCode data={trimmed} size={56} />
        </button>
      ) : (
        <QrIcon size={40} aria-hidden className="muted" />
      )}
      <div className="product-qr-text">
        <strong>{t.labels.title}</strong>
        <p className="muted">{trimmed !== "" ? t.labels.encodes(trimmed) : t.labels.noCode}</p>
        {trimmed === "" ? (
          <Button size="sm" variant="outline" onClick={() => onGenerate(generateStoreCode())}>
            {t.labels.generate}
          </Button>
        ) : (
          <Button size="sm" variant="outline" onClick={() => setOpen(true)}>
            {t.labels.print}
          </Button>
        )}
      </div>
      <Dialog open={open && trimmed !== ""} onOpenChange={setOpen}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t.labels.label}</DialogTitle>
          </DialogHeader>
          <div className="product-label">
            <div className="label-name">{name !== "" ? name : t.common.none}</div>
            <QrCode data={trimmed} size={120} />
            <div className="label-code">{trimmed}</div>
            {priceAmount !== null && <div className="label-price">{formatMoney(priceAmount)}</div>}
          </div>
          <Button onClick={() => printOnly("printing-label")}>{t.labels.print}</Button>
        </DialogContent>
      </Dialog>
    </div>
  );
}
