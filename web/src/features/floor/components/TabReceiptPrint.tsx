import { useQuery, useQueryClient } from "@tanstack/react-query";
import { PrintButton } from "@/components/Receipt";
import { receiptQuery } from "../api/receipt";
import { floorKeys } from "../api/keys";

/** The print button of a paid tab's receipt, fetched by its id. */
export default function TabReceiptPrint({ receiptId }: { receiptId: string }) {
  const qc = useQueryClient();
  const receipt = useQuery(receiptQuery(receiptId));
  if (!receipt.data) return null;
  return <PrintButton receipt={receipt.data} onPrinted={(r) => qc.setQueryData(floorKeys.receipt(receiptId), r)} />;
}
