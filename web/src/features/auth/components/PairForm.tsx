import type { FormEvent } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { RequiredField, useRequiredFields } from "@/components/required-fields";
import { useT } from "@/lib/i18n";
import { errorText } from "@/lib/errors";
import { usePair } from "../api/sign-in";
import { useDraft } from "../login-draft";
import { STORE_ADDRESS_EXAMPLE } from "../store-address";

/** Pairs this computer with a cash register by the code from the back office. */
export function PairForm({ onPaired, onCancel }: { onPaired: () => void; onCancel: () => void }) {
  const t = useT();
  const [address, setAddress] = useDraft("pairAddress");
  const [code, setCode] = useDraft("pairCode");
  // Untouched, the name follows the language; once edited it is the cashier's.
  const [typedName, setName] = useDraft("pairName");
  const name = typedName ?? t.auth.computerDefault;
  const required = useRequiredFields();
  const pair = usePair();

  function submit(e: FormEvent) {
    e.preventDefault();
    if (pair.isPending || code.trim() === "") return;
    if (!required.check([["pair-url", address], ["pair-code", code], ["pair-name", name]])) return;
    pair.mutate(
      { baseUrl: address.trim(), code: code.trim(), name: name.trim() },
      {
        onSuccess: () => {
          setCode(""); // spent: a later re-pairing needs a new one
          onPaired();
        },
      },
    );
  }

  return (
    <form className="stack" onSubmit={submit} noValidate>
      <h1 className="title">{t.auth.pairTitle}</h1>
      <p className="muted">{t.auth.pairHint}</p>
      <RequiredField id="pair-url" label={t.auth.storeUrl} missing={required.missing}>
        <Input
          type="text"
          inputMode="url"
          autoComplete="url"
          autoFocus
          {...required.field("pair-url")}
          placeholder={STORE_ADDRESS_EXAMPLE}
          value={address}
          onChange={(e) => setAddress(e.target.value)}
        />
      </RequiredField>
      <RequiredField id="pair-code" label={t.auth.pairCode} missing={required.missing}>
        <Input
          {...required.field("pair-code")}
          className="mono wide"
          placeholder="XXXX-XXXX"
          autoComplete="off"
          autoCapitalize="characters"
          spellCheck={false}
          value={code}
          onChange={(e) => setCode(e.target.value.toUpperCase())}
        />
      </RequiredField>
      <RequiredField id="pair-name" label={t.auth.computerName} missing={required.missing}>
        <Input {...required.field("pair-name")} maxLength={80} value={name} onChange={(e) => setName(e.target.value)} />
      </RequiredField>
      {pair.isError && (
        <p className="error-text" role="alert">
          {errorText(pair.error, t.auth.pairFailed)}
        </p>
      )}
      <div className="row gap">
        <Button variant="outline" onClick={onCancel}>
          {t.common.back}
        </Button>
        <Button type="submit" disabled={pair.isPending || code.trim() === ""}>
          {t.auth.pair}
        </Button>
      </div>
    </form>
  );
}
