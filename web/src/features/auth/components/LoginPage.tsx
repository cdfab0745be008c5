import { useState, type FormEvent } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Button } from "@/components/ui/button";
import { Input, Label } from "@/components/ui/input";
import { LanguageSwitch } from "@/components/LanguageSwitch";
import { PasswordInput } from "@/components/PasswordInput";
import { useT } from "@/lib/i18n";
import { ApiError } from "@/lib/api/errors";
import { desktop, isDesktopError, isDesktopShell, isShellOrigin } from "@/lib/desktop/bridge";
import { homePathFor, maskSession, type SessionRecord } from "@/lib/session";
import { safeNextPath } from "@/utils/next-path";
import { desktopStatusQuery, passwordSignIn, publicTenantQuery } from "../api/sign-in";
import { DesktopLoginScreen } from "./DesktopLoginScreen";
import { PairForm } from "./PairForm";

const NBSP = "\u00a0";

export function LoginPage() {
  const t = useT();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const [params] = useSearchParams();
  const inShell = isDesktopShell();
  const ownOrigin = isShellOrigin();
  const [pairing, setPairing] = useState(false);
  const [passwordAsked, setPasswordAsked] = useState(false);

  const statusQ = useQuery({ ...desktopStatusQuery, enabled: inShell });
  const status = inShell ? statusQ.data : undefined;
  const paired = status?.device != null;
  const forced = inShell && ownOrigin && status !== undefined && !paired;
  const tenantQ = useQuery(publicTenantQuery(!inShell || (status !== undefined && !forced)));

  function signedIn(record: SessionRecord) {
    const session = maskSession(record) as SessionRecord;
    queryClient.setQueryData(["me"], session);
    void queryClient.invalidateQueries({ queryKey: ["desktop-status"] });
    navigate(safeNextPath(params.get("next")) ?? homePathFor(session), { replace: true });
  }

  let face;
  if (inShell && pairing) {
    face = (
      <PairForm
        onPaired={() => {
          setPairing(false);
          void statusQ.refetch();
          void tenantQ.refetch();
        }}
        onCancel={() => setPairing(false)}
      />
    );
  } else if (inShell && status !== undefined && (!passwordAsked || forced)) {
    face = (
      <DesktopLoginScreen
        status={status}
        onPassword={() => setPasswordAsked(true)}
        onPairCode={() => setPairing(true)}
        onSignedIn={signedIn}
      />
    );
  } else if (inShell && statusQ.isPending) {
    face = <p className="center muted">{t.common.loading}</p>;
  } else if (tenantQ.isError) {
    face = (
      <div className="stack">
        <h1 className="title">{t.auth.storeNotFound}</h1>
        <p className="muted">{t.auth.storeNotFoundHint}</p>
      </div>
    );
  } else {
    face = (
      <PasswordFormInner
        paired={paired}
        tenantName={tenantQ.data?.name}
        businessLabel={tenantQ.data ? (t.business as Record<string, string>)[tenantQ.data.business_type] : undefined}
        onSignedIn={signedIn}
        footer={
          inShell ? (
            <ShellFooter
              paired={paired}
              registerName={status?.device?.register_name ?? ""}
              shopName={status?.device?.tenant_name ?? ""}
              onPair={() => setPairing(true)}
              onUnpaired={async () => {
                await statusQ.refetch();
                setPairing(true);
              }}
            />
          ) : null
        }
      />
    );
  }

  return (
    <main className="login-page">
      <div className="login-card card">{face}</div>
    </main>
  );
}

function PasswordFormInner({
  paired,
  tenantName,
  businessLabel,
  onSignedIn,
  footer,
}: {
  paired: boolean;
  tenantName?: string;
  businessLabel?: string;
  onSignedIn: (s: SessionRecord) => void;
  footer: React.ReactNode;
}) {
  const t = useT();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function submit(e: FormEvent) {
    e.preventDefault();
    setBusy(true);
    setError(null);
    try {
      onSignedIn(await passwordSignIn(email, password, paired));
    } catch (err) {
      setError(err instanceof ApiError || isDesktopError(err) ? err.message : t.auth.loginError);
      setBusy(false);
    }
  }

  return (
    <div className="stack">
      <div className="row end">
        <LanguageSwitch />
      </div>
      <div>
        <h1 className="title">{tenantName ?? NBSP}</h1>
        <p className="muted">{businessLabel ? `${businessLabel} · Pelvarok` : NBSP}</p>
      </div>
      <form className="stack" onSubmit={submit}>
        <div className="field">
          <Label htmlFor="login-email">{t.common.email}</Label>
          <Input id="login-email" type="email" name="email" autoComplete="username" required value={email} onChange={(e) => setEmail(e.target.value)} />
        </div>
        <div className="field">
          <Label htmlFor="login-password">{t.common.password}</Label>
          <PasswordInput id="login-password" name="password" autoComplete="current-password" required value={password} onChange={(e) => setPassword(e.target.value)} />
        </div>
        {error && <p className="error-text" role="alert">{error}</p>}
        <Button type="submit" disabled={busy}>
          {t.auth.login}
        </Button>
      </form>
      {footer}
    </div>
  );
}

function ShellFooter({
  paired,
  registerName,
  shopName,
  onPair,
  onUnpaired,
}: {
  paired: boolean;
  registerName: string;
  shopName: string;
  onPair: () => void;
  onUnpaired: () => Promise<void>;
}) {
  const t = useT();
  const [error, setError] = useState<string | null>(null);
  if (!paired) {
    return (
      <div className="login-footer">
        <Button variant="ghost" onClick={onPair}>
          {t.auth.pairTitle}
        </Button>
      </div>
    );
  }
  async function repair() {
    if (!window.confirm(t.auth.repairConfirm)) return;
    setError(null);
    try {
      await desktop.unpair();
      await onUnpaired();
    } catch (err) {
      setError(isDesktopError(err) ? err.message : t.auth.unpairFailed);
    }
  }
  return (
    <div className="login-footer stack">
      <p className="muted small">{t.auth.thisComputer(registerName, shopName)}</p>
      <Button variant="ghost" onClick={repair}>
        {t.auth.repair}
      </Button>
      {error && <p className="error-text" role="alert">{error}</p>}
    </div>
  );
}
