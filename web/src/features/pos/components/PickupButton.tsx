import { useQuery } from "@tanstack/react-query";
import { Button } from "@/components/ui/button";
import { useT } from "@/lib/i18n";
import { pickupQueueQuery } from "../api/pickup";

/** "Buyurtmalar" with the number of pickup orders ready to hand over. */
export function PickupButton({ branchId, onOpen }: { branchId: string; onOpen: () => void }) {
  const t = useT();
  const ready = useQuery(pickupQueueQuery(branchId, "ready"));
  const n = ready.data?.length ?? 0;
  return (
    <Button variant="outline" size="sm" onClick={onOpen}>
      {t.pickup.button}
      {n > 0 && <span className="pos-count">{n}</span>}
    </Button>
  );
}
