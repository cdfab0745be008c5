import { useState, type FormEvent } from "react";
import { Button } from "@/components/ui/button";
import { Input, Label } from "@/components/ui/input";
import { useT } from "@/lib/i18n";
import { desktop, isDesktopError } from "@/lib/desktop/bridge";
import { STORE_ADDRESS_EXAMPLE } from "../store-address";

/** Pairs this computer with a cash register by the code from the back office. */
export function PairForm({ onPaired, onCancel }: { onPaired: () => void; onCancel: () => void }) {
  const t = useT();
  const [address, setAddress] = useState("https://");
  const [code, setCode] = useState("");
  const [name, setName] = useState(t.auth.computerDefault);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (busy || code.trim() === "") return;
    setBusy(true);
    setError(null);
    try {
      await desktop.pair(address.trim(), code.trim(), name.trim());
      onPaired();
    } catch (err) {
      setError(isDesktopError(err) ? err.message : t.auth.pairFailed);
    } finally {
      setBusy(false);
    }
  }

  return (
    <form className="stack" onSubmit={submit}>
      <h1 className="title">{t.auth.pairTitle}</h1>
      <p className="muted">{t.auth.pairHint}</p>
      <div className="field">
        <Label htmlFor="pair-url">{t.auth.storeUrl}</Label>
        <Input id="pair-url" type="text" inputMode="url" autoComplete="url" required placeholder={STORE_ADDRESS_EXAMPLE} value={address} onChange={(e) => setAddress(e.target.value)} />
      </div>
      <div className="field">
        <Label htmlFor="pair-code">{t.auth.pairCode}</Label>
        <Input
          id="pair-code"
          required
          className="mono wide"
          placeholder="XXXX-XXXX"
          autoComplete="off"
          autoCapitalize="characters"
          spellCheck={false}
          value={code}
          onChange={(e) => setCode(e.target.value.toUpperCase())}
        />
      </div>
      <div className="field">
        <Label htmlFor="pair-name">{t.auth.computerName}</Label>
        <Input id="pair-name" required maxLength={80} value={name} onChange={(e) => setName(e.target.value)} />
      </div>
      {error && <p className="error-text" role="alert">{error}</p>}
      <div className="row gap">
        <Button variant="outline" onClick={onCancel}>
          {t.common.back}
        </Button>
        <Button type="submit" disabled={busy || code.trim() === ""}>
          {t.auth.pair}
        </Button>
      </div>
    </form>
  );
}
