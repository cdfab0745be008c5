import { Suspense, useState } from "react";
import { Check, UserRound } from "lucide-react";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "./ui/dropdown-menu";
import { lazyPart } from "./ScreenErrorBoundary";
import { LANGUAGE_NAMES, LANGUAGES, setLanguage, useLanguage, useT } from "@/lib/i18n";
import { useSession, useSignOut } from "@/lib/session";
import { formatMoney } from "@/utils/money";

// Loaded when asked for, as the sign-in guard does.
const ChangePasswordDialog = lazyPart(() => import("./ChangePasswordDialog").then((m) => m.ChangePasswordDialog));
const ConfirmDialog = lazyPart(() => import("./ConfirmDialog").then((m) => m.ConfirmDialog));

export default function AccountMenu() {
  const t = useT();
  const lang = useLanguage();
  const session = useSession();
  const signOut = useSignOut();
  const [changing, setChanging] = useState(false);
  // A purchase of this cashier the till still keeps unanswered is said before the sign-out: it stays
  // kept for them, and is completed once they are back.
  const [keptSaid, setKeptSaid] = useState<string | null>(null);
  const askSignOut = () =>
    void import("@/lib/unanswered-sale")
      .then(async (m) => {
        await m.keptLoaded();
        const mine = m.keptAtThisTill().filter(({ attempt: a }) => !a.owner || a.owner.user === session.user.id);
        if (mine.length === 0) return void signOut();
        setKeptSaid(mine.map(({ attempt: a }) => t.keptOwner.signOutWaits(m.keptLines(a), formatMoney(m.keptTotal(a)))).join(" "));
      })
      .catch(() => void signOut());
  const roles = session.roles.map((r) => (t.roles as Record<string, string>)[r] ?? r).join(", ");
  return (
    <>
      <DropdownMenu>
        <DropdownMenuTrigger className="account-button" aria-label={t.common.account}>
          <UserRound size={18} aria-hidden />
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          <DropdownMenuLabel>
            <div className="strong">{session.user.display_name}</div>
            <div className="muted small">{roles}</div>
          </DropdownMenuLabel>
          <DropdownMenuSeparator />
          <DropdownMenuLabel className="muted small">{t.lang.choose}</DropdownMenuLabel>
          {LANGUAGES.map((code) => (
            <DropdownMenuItem key={code} onSelect={() => void setLanguage(code)}>
              {LANGUAGE_NAMES[code].name}
              {lang === code && <Check size={14} className="menu-check" aria-hidden />}
            </DropdownMenuItem>
          ))}
          <DropdownMenuSeparator />
          <DropdownMenuItem onSelect={() => setChanging(true)}>{t.auth.changePassword}</DropdownMenuItem>
          <DropdownMenuItem variant="destructive" onSelect={askSignOut}>
            {t.auth.logout}
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      {keptSaid !== null && (
        <Suspense fallback={null}>
          <ConfirmDialog
            title={t.keptOwner.signOutTitle}
            question={keptSaid}
            confirmLabel={t.keptOwner.signOut}
            cancelLabel={t.common.cancel}
            onConfirm={() => {
              setKeptSaid(null);
              void signOut();
            }}
            onCancel={() => setKeptSaid(null)}
          />
        </Suspense>
      )}
      {changing && (
        <Suspense fallback={null}>
          <ChangePasswordDialog forced={false} onClose={() => setChanging(false)} />
        </Suspense>
      )}
    </>
  );
}
