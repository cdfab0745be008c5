import "../settings.css";
import { useEffect } from "react";
import { PageHeader } from "@/components/PageHeader";
import { useT } from "@/lib/i18n";
import { useBranch, usePermission } from "@/lib/session";
import { userMoves } from "@/lib/user-moves";
import { BranchCard } from "./BranchCard";
import { CategoriesCard, GroupsCard, TablesCard } from "./CatalogCards";
import { ComputerTills } from "./ComputerTills";

export default function Settings() {
  const t = useT();
  const can = usePermission();
  const { branchId, branch } = useBranch();
  // Leaving the screen is moving on from a category or table whose reply was lost: the same one again is asked about.
  useEffect(() => () => void userMoves.moves++, []);
  return (
    <div>
      <PageHeader title={t.settings.title} description={t.settings.subtitle} />
      <div className="settings-cards">
        {branch && can("branches.manage") && <BranchCard key={branch.id} branch={branch} />}
        <CategoriesCard canWrite={can("catalog.write")} />
        {branch && can("tables.manage") && branch.dine_in_enabled && <TablesCard key={branch.id} branch={branch} />}
        {can("devices.manage") && <ComputerTills branchId={branchId} />}
        <GroupsCard canWrite={can("catalog.write")} />
      </div>
    </div>
  );
}
