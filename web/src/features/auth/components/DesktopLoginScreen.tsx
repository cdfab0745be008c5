import type { FormEvent } from "react";
import { useSearchParams } from "@/lib/router";
import { Loader2 } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Input, Label } from "@/components/ui/input";
import { useT } from "@/lib/i18n";
import { desktop, isShellOrigin } from "@/lib/desktop/bridge";
import { errorText } from "@/lib/errors";
import type { DesktopStatus } from "@/lib/desktop/types";
import type { SessionRecord } from "@/lib/session";
import { useBrowserLogin } from "../api/sign-in";
import { useDraft } from "../login-draft";
import { normalizeStoreAddress, STORE_ADDRESS_EXAMPLE } from "../store-address";

interface Props {
  status: DesktopStatus;
  onPassword: () => void;
  onPairCode: () => void;
  onSignedIn: (session: SessionRecord) => void;
}

/** The till's own sign-in: approval in the system browser. */
export function DesktopLoginScreen({ status, onPassword, onPairCode, onSignedIn }: Props) {
  const t = useT();
  const [params] = useSearchParams();
  const reason = params.get("reason");
  const device = status.device;
  const paired = device != null;
  const ownOrigin = isShellOrigin();
  const [typed, setAddress] = useDraft("storeAddress");
  const address = typed ?? status.last_base_url ?? (ownOrigin ? "" : window.location.origin);
  const login = useBrowserLogin();
  const waiting = login.isPending;

  function submit(e: FormEvent) {
    e.preventDefault();
    if (!paired && address.trim() === "") return;
    login.mutate(paired ? null : normalizeStoreAddress(address), { onSuccess: onSignedIn });
  }

  return (
    <div className="stack">
      <h1 className="title">{paired ? device.tenant_name : "Pelvarok Zaviv"}</h1>
      {paired && <p className="muted">{device.register_name}</p>}
      {reason === "lease" && <p className="warning-box" role="status">{t.desktop.leaseExpired}</p>}
      {reason === "clock" && <p className="warning-box" role="status">{t.desktop.clockRollback}</p>}
      {reason === "session" && <p className="info-box" role="status">{t.desktop.signedOutByServer}</p>}
      {waiting ? (
        <div className="stack center">
          <Loader2 className="spin" size={28} aria-hidden />
          <p>{t.desktop.waiting}</p>
          <p className="muted">{t.desktop.browserLoginHint}</p>
          <Button variant="outline" onClick={() => void desktop.cancelBrowserLogin().catch(() => undefined)}>
            {t.desktop.cancel}
          </Button>
        </div>
      ) : (
        <form className="stack" onSubmit={submit} noValidate>
          {!paired && (
            <div className="field">
              <Label htmlFor="store-address">{t.desktop.storeAddress}</Label>
              <Input
                id="store-address"
                type="text"
                inputMode="url"
                autoComplete="url"
                required
                placeholder={STORE_ADDRESS_EXAMPLE}
                value={address}
                onChange={(e) => setAddress(e.target.value)}
              />
            </div>
          )}
          <p className="muted">{t.desktop.browserLoginHint}</p>
          <Button type="submit" size="lg" disabled={!paired && address.trim() === ""}>
            {t.desktop.browserLogin}
          </Button>
          {login.isError && (
            <p className="error-text" role="alert">
              {errorText(login.error, t.auth.loginError)}
            </p>
          )}
        </form>
      )}
      {!waiting && (
        <details className="other-ways">
          <summary>{t.desktop.otherWays}</summary>
          <div className="stack">
            {(paired || !ownOrigin) && (
              <Button variant="outline" onClick={onPassword}>
                {t.desktop.withPassword}
              </Button>
            )}
            {!paired && (
              <Button variant="outline" onClick={onPairCode}>
                {t.desktop.withCode}
              </Button>
            )}
          </div>
        </details>
      )}
    </div>
  );
}
