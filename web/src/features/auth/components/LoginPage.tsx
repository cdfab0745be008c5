import { Suspense, useEffect, useState, type FormEvent, type ReactNode } from "react";
import { useNavigate, useSearchParams } from "@/lib/router";
import { useIsMutating, useQuery, useQueryClient } from "@tanstack/react-query";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { LanguageSwitch } from "@/components/LanguageSwitch";
import { PasswordInput } from "@/components/PasswordInput";
import { RequiredField, useRequiredFields } from "@/components/required-fields";
import { lazyPart } from "@/components/ScreenErrorBoundary";
import { useT } from "@/lib/i18n";
import { forgetAttempts } from "@/lib/user-moves";
import { errorText } from "@/lib/errors";
import { isDesktopShell, isShellOrigin } from "@/lib/desktop/bridge";
import { desktopStatusQuery } from "@/lib/desktop/queries";
import { queryKeys } from "@/lib/query-keys";
import { homePathFor, maskSession, type SessionRecord } from "@/lib/session";
import { safeNextPath } from "@/utils/next-path";
import { formatMoney } from "@/utils/money";
import { authKeys, publicTenantQuery, usePasswordSignIn, useUnpair } from "../api/sign-in";
import { clearLoginDraft, useDraft } from "../login-draft";
import { DesktopLoginScreen } from "./DesktopLoginScreen";
import { PairForm } from "./PairForm";

const ConfirmDialog = lazyPart(() => import("@/components/ConfirmDialog").then((m) => m.ConfirmDialog));
const KeptSaleNote = lazyPart(() => import("@/components/KeptSaleNote").then((m) => m.KeptSaleNote));

const NBSP = "\u00a0";

export function LoginPage() {
  const t = useT();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const [params] = useSearchParams();
  const inShell = isDesktopShell();
  const ownOrigin = isShellOrigin();
  const [pairing, setPairing] = useDraft("pairing");
  const [passwordAsked, setPasswordAsked] = useDraft("passwordAsked");

  const statusQ = useQuery({ ...desktopStatusQuery, enabled: inShell });
  const status = inShell ? statusQ.data : undefined;
  const paired = status?.device != null;
  const forced = inShell && ownOrigin && status !== undefined && !paired;
  const tenantQ = useQuery(publicTenantQuery(!inShell || (status !== undefined && !forced)));
  // A language change rebuilds the faces; one waiting for the core or the browser would lose its answer.
  const writing = useIsMutating({ mutationKey: authKeys.writes }) > 0;
  // Signed out: the open attempts of that session are not asked about in the next one.
  // A confirmed sale the till still has to complete is kept (the keeper knows which) for its own
  // cashier, and told here.
  useEffect(
    () =>
      void import("@/lib/unanswered-sale").then((m) => {
        m.tillCashier(null);
        forgetAttempts();
      }, forgetAttempts),
    [],
  );

  function signedIn(record: SessionRecord) {
    const session = maskSession(record) as SessionRecord;
    clearLoginDraft();
    queryClient.setQueryData(queryKeys.me, session);
    void queryClient.invalidateQueries({ queryKey: queryKeys.desktopStatus });
    navigate(safeNextPath(params.get("next")) ?? homePathFor(session), { replace: true });
  }

  let face;
  if (inShell && pairing) {
    face = <PairForm onPaired={() => setPairing(false)} onCancel={() => setPairing(false)} />;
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
  } else if (inShell && ownOrigin && statusQ.isError) {
    // Without the core's answer the till cannot tell which face it may show.
    face = (
      <Notice title={errorText(statusQ.error, t.common.unexpected)}>
        <Button onClick={() => void statusQ.refetch()} disabled={statusQ.isFetching}>
          {t.common.retry}
        </Button>
      </Notice>
    );
  } else if (tenantQ.isError) {
    face = (
      <Notice title={t.auth.storeNotFound} hint={t.auth.storeNotFoundHint}>
        {inShell && (
          <>
            {status !== undefined && (
              <Button variant="outline" onClick={() => setPasswordAsked(false)}>
                {t.common.back}
              </Button>
            )}
            <Button onClick={() => void tenantQ.refetch()} disabled={tenantQ.isFetching}>
              {t.common.retry}
            </Button>
          </>
        )}
      </Notice>
    );
  } else {
    face = (
      <PasswordForm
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
            />
          ) : null
        }
      />
    );
  }

  return (
    <main className="login-page">
      <div className="login-card card stack">
        {/* On every face: the till's cashier may need Russian before any password form. */}
        <div className="row end">
          <LanguageSwitch disabled={writing} />
        </div>
        <Suspense fallback={null}>
          <KeptSaleNote />
        </Suspense>
        {face}
      </div>
    </main>
  );
}

/** A face that stops the sign-in, with the ways on that the setting allows. */
function Notice({ title, hint, children }: { title: string; hint?: string; children?: ReactNode }) {
  return (
    <div className="stack">
      <h1 className="title">{title}</h1>
      {hint && <p className="muted">{hint}</p>}
      {children && <div className="row gap">{children}</div>}
    </div>
  );
}

function PasswordForm({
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
  footer: ReactNode;
}) {
  const t = useT();
  const [email, setEmail] = useDraft("email");
  const [password, setPassword] = useState("");
  const required = useRequiredFields();
  const signIn = usePasswordSignIn(paired);

  function submit(e: FormEvent) {
    e.preventDefault();
    if (!required.check([["login-email", email], ["login-password", password]])) return;
    signIn.mutate({ email, password }, { onSuccess: onSignedIn });
  }

  return (
    <div className="stack">
      <div>
        <h1 className="title">{tenantName ?? NBSP}</h1>
        <p className="muted">{businessLabel ? `${businessLabel} · Pelvarok` : NBSP}</p>
      </div>
      <form className="stack" onSubmit={submit} noValidate>
        <RequiredField id="login-email" label={t.common.email} missing={required.missing}>
          <Input
            type="email"
            name="email"
            autoComplete="username"
            autoFocus
            {...required.field("login-email")}
            value={email}
            onChange={(e) => setEmail(e.target.value)}
          />
        </RequiredField>
        <RequiredField id="login-password" label={t.common.password} missing={required.missing}>
          <PasswordInput
            name="password"
            autoComplete="current-password"
            {...required.field("login-password")}
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
        </RequiredField>
        {signIn.isError && (
          <p className="error-text" role="alert">
            {errorText(signIn.error, t.auth.loginError)}
          </p>
        )}
        <Button type="submit" disabled={signIn.isPending}>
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
}: {
  paired: boolean;
  registerName: string;
  shopName: string;
  onPair: () => void;
}) {
  const t = useT();
  // The question, once what the till still keeps unsent is known: the unpairing lets go of it.
  const [asking, setAsking] = useState<string | null>(null);
  const unpair = useUnpair();
  // Everything it lets go of is said, whoever's it is: the kept sales, the receipts not seen, the refusals
  // not acted on and the registrations not made.
  const ask = () =>
    void Promise.all([import("@/lib/unanswered-sale"), import("@/lib/owed")])
      .then(async ([m, owed]) => {
        await m.keptLoaded();
        const o = await owed.owedAtThisTill();
        const told = (say: (lines: string, total: string) => string) => (x: { lines: string; total: number }) => say(x.lines, formatMoney(x.total));
        const left = [
          ...m.keptAtThisTill().map(({ attempt: a }) => t.keptOwner.unpairLeft(m.keptLines(a), formatMoney(m.keptTotal(a)))),
          ...o.receipts.map(told(t.keptOwner.unpairReceipt)),
          ...o.refusals.map(told(t.keptOwner.unpairRefusal)),
          ...o.registrations.map(told(t.keptOwner.unpairRegistration)),
        ];
        setAsking([...left, t.auth.repairConfirm].join(" "));
      })
      .catch(() => setAsking(t.auth.repairConfirm));
  if (!paired) {
    return (
      <div className="login-footer">
        <Button variant="ghost" onClick={onPair}>
          {t.auth.pairTitle}
        </Button>
      </div>
    );
  }
  function repair() {
    setAsking(null);
    // The pairing form opens once the core no longer reports the old pairing, and what the till kept
    // unsent for this shop is gone: the next pairing's shop receives nothing of it.
    const letGo = () =>
      Promise.all([import("@/lib/unanswered-sale").then((m) => m.letGoOfKept()), import("@/lib/owed").then((m) => m.letGoOfOwed())]);
    unpair.mutate(undefined, { onSuccess: () => void letGo().then(onPair, onPair) });
  }
  return (
    <div className="login-footer stack">
      <p className="muted small">{t.auth.thisComputer(registerName, shopName)}</p>
      <Button variant="ghost" onClick={ask} disabled={unpair.isPending}>
        {t.auth.repair}
      </Button>
      {unpair.isError && (
        <p className="error-text" role="alert">
          {errorText(unpair.error, t.auth.unpairFailed)}
        </p>
      )}
      {asking !== null && (
        <Suspense fallback={null}>
          <ConfirmDialog
            title={t.auth.repair}
            question={asking}
            confirmLabel={t.auth.repair}
            cancelLabel={t.common.cancel}
            onConfirm={repair}
            onCancel={() => setAsking(null)}
          />
        </Suspense>
      )}
    </div>
  );
}
