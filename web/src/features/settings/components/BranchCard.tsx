import { useState, type FormEvent } from "react";
import { toast } from "@/components/ui/toast";
import MoneyInput from "@/components/MoneyInput";
import PhoneInput from "@/components/PhoneInput";
import { Button } from "@/components/ui/button";
import { Card, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Input, Label, Textarea } from "@/components/ui/input";
import { Switch } from "@/components/ui/switch";
import { errorText } from "@/lib/errors";
import { useT } from "@/lib/i18n";
import { useSession, type Branch } from "@/lib/session";
import { useSaveBranch } from "../api/settings";
import { branchBody, branchChecks, branchForm, type BranchFlag, type BranchForm } from "../branch-form";

/** The chosen branch's channels, charges and receipt texts; the owner keys it by the branch. */
export function BranchCard({ branch }: { branch: Branch }) {
  const t = useT();
  const session = useSession();
  const [start] = useState(() => branchForm(branch));
  const [f, setF] = useState<BranchForm>(start);
  const save = useSaveBranch();
  const checks = branchChecks(f);
  const valid = checks.service && checks.fee && checks.hold;
  const set = <K extends keyof BranchForm>(k: K, v: BranchForm[K]) => setF((p) => ({ ...p, [k]: v }));

  function submit(e: FormEvent) {
    e.preventDefault();
    if (!valid || save.isPending) return;
    save.mutate(
      { id: branch.id, body: branchBody(f, start, session.modules) },
      {
        onSuccess: () => toast.success(t.settings.branchSaved),
        onError: (err) => toast.error(errorText(err, t.common.error)),
      },
    );
  }

  const flag = (key: BranchFlag, label: string) => (
    <div className="switch-row">
      <Switch id={`branch-${key}`} checked={f[key]} onCheckedChange={(v) => set(key, v)} />
      <Label htmlFor={`branch-${key}`}>{label}</Label>
    </div>
  );

  return (
    <Card>
      <CardHeader>
        <CardTitle>{t.settings.branchTitle(branch.name)}</CardTitle>
        <CardDescription>{t.settings.branchDesc}</CardDescription>
      </CardHeader>
      <form className="stack" noValidate onSubmit={submit}>
        <div className="settings-grid">
          <div className="field">
            <Label htmlFor="branch-name">{t.settings.name}</Label>
            <Input id="branch-name" value={f.name} onChange={(e) => set("name", e.target.value)} />
          </div>
          <div className="field">
            <Label htmlFor="branch-phone">{t.settings.phone}</Label>
            <PhoneInput id="branch-phone" value={f.phone} onChange={(v) => set("phone", v)} />
          </div>
          <div className="field">
            <Label htmlFor="branch-address">{t.settings.address}</Label>
            <Input id="branch-address" value={f.address} onChange={(e) => set("address", e.target.value)} />
          </div>
        </div>
        <fieldset className="stack">
          <legend className="label">{t.settings.channels}</legend>
          {flag("pos_enabled", t.settings.pos)}
          {flag("dine_in_enabled", t.settings.dineIn)}
          {f.dine_in_enabled && flag("kitchen_enabled", t.settings.kitchen)}
          {flag("pickup_enabled", t.settings.pickup)}
          {flag("delivery_enabled", t.settings.delivery)}
          {flag("allow_negative_stock", t.settings.negative)}
        </fieldset>
        <div className="settings-grid">
          {f.pickup_enabled && (
            <div className="field">
              <Label htmlFor="branch-hold">{t.settings.hold}</Label>
              <Input id="branch-hold" inputMode="numeric" value={f.hold} aria-invalid={!checks.hold || undefined} onChange={(e) => set("hold", e.target.value)} />
              <p className="muted small">{t.settings.holdHint}</p>
            </div>
          )}
          {f.delivery_enabled && (
            <div className="field">
              <Label htmlFor="branch-fee">{t.settings.fee}</Label>
              <MoneyInput id="branch-fee" value={f.fee} aria-invalid={!checks.fee || undefined} onChange={(v) => set("fee", v)} />
            </div>
          )}
          {f.dine_in_enabled && (
            <div className="field">
              <Label htmlFor="branch-service">{t.settings.service}</Label>
              <Input id="branch-service" inputMode="decimal" value={f.service} aria-invalid={!checks.service || undefined} onChange={(e) => set("service", e.target.value)} />
            </div>
          )}
        </div>
        <div className="settings-grid">
          <div className="field">
            <Label htmlFor="branch-header">{t.settings.receiptHeader}</Label>
            <Textarea id="branch-header" rows={2} maxLength={500} value={f.receipt_header} onChange={(e) => set("receipt_header", e.target.value)} />
          </div>
          <div className="field">
            <Label htmlFor="branch-footer">{t.settings.receiptFooter}</Label>
            <Textarea id="branch-footer" rows={2} maxLength={500} value={f.receipt_footer} onChange={(e) => set("receipt_footer", e.target.value)} />
          </div>
        </div>
        <div>
          <Button type="submit" disabled={!valid || save.isPending}>
            {t.common.save}
          </Button>
        </div>
      </form>
    </Card>
  );
}
