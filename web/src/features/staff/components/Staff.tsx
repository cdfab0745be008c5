import { useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { KeyRound, Pencil, Plus, Trash2, UserPlus } from "lucide-react";
import "../staff.css";
import { OpenAttempt } from "@/components/Attempt";
import CredentialsDialog, { type Credentials } from "@/components/CredentialsDialog";
import { PageHeader } from "@/components/PageHeader";
import PhoneInput from "@/components/PhoneInput";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input, Label } from "@/components/ui/input";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Skeleton } from "@/components/ui/skeleton";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/components/ui/table";
import { isDesktopShell } from "@/lib/desktop/ipc";
import { desktopStatusQuery } from "@/lib/desktop/queries";
import { errorText } from "@/lib/errors";
import { useT, type Dict } from "@/lib/i18n";
import { usePermission, useSession } from "@/lib/session";
import { formatServerTime } from "@/utils/dates";
import { formatPhone } from "@/utils/phone";
import { membersQuery, rolesQuery, useResetPassword, useSaveMember, type Member } from "../api/staff";
import { loginAddress } from "../login-address";
import {
  memberBadge, memberFormValid, newAssignment, offeredRoles, sensitivePermissions, type Assignment, type Role,
} from "../roles";

const ALL_BRANCHES = "__all";

function roleText(t: Dict, code: string, name?: string | null): string {
  return (t.roles as Record<string, string>)[code] ?? name ?? code;
}

export default function Staff() {
  const t = useT();
  const session = useSession();
  const can = usePermission();
  const q = useQuery(membersQuery);
  const [dialog, setDialog] = useState<{ member?: Member } | null>(null);
  const [creds, setCreds] = useState<Credentials | null>(null);
  const inShell = isDesktopShell();
  const statusQ = useQuery({ ...desktopStatusQuery, enabled: inShell });
  const loginUrl = loginAddress(inShell, statusQ.data, window.location.origin);
  const manage = can("members.manage");
  const zone = session.tenant.timezone;

  return (
    <div>
      <PageHeader
        title={t.staff.title}
        description={t.staff.subtitle}
        actions={
          manage && (
            <Button onClick={() => setDialog({})}>
              <UserPlus size={16} aria-hidden />
              {t.staff.add}
            </Button>
          )
        }
      />
      <Card>
        {q.isError ? (
          <p role="alert" className="error-text">{errorText(q.error, t.common.error)}</p>
        ) : (
          <Table>
            <TableHeader>
              <TableRow>
                <TableHead>{t.staff.member}</TableHead>
                <TableHead>{t.staff.roles}</TableHead>
                <TableHead>{t.staff.lastSeen}</TableHead>
                <TableHead>{t.staff.status}</TableHead>
                {manage && <TableHead />}
              </TableRow>
            </TableHeader>
            <TableBody>
              {q.isPending
                ? [0, 1, 2, 3, 4].map((i) => (
                    <TableRow key={i}>
                      <TableCell colSpan={manage ? 5 : 4}>
                        <Skeleton className="row-skeleton" />
                      </TableCell>
                    </TableRow>
                  ))
                : (q.data ?? []).map((m) => {
                    const badge = memberBadge(m);
                    return (
                      <TableRow key={m.id}>
                        <TableCell>
                          <span className="strong">
                            {m.display_name}
                            {m.user_id === session.user.id ? t.staff.you : ""}
                          </span>
                          <span className="member-email muted small">{m.email}</span>
                        </TableCell>
                        <TableCell>
                          <div className="member-roles">
                            {(m.assignments ?? []).map((a, i) => (
                              <Badge key={i} variant="secondary">
                                {roleText(t, a.role_code, a.role_name)}
                                {a.branch_id ? ` · ${a.branch_name ?? ""}` : ""}
                              </Badge>
                            ))}
                          </div>
                        </TableCell>
                        <TableCell>{formatServerTime(m.last_seen_at, zone, t.staff.neverSeen)}</TableCell>
                        <TableCell>
                          <Badge variant={badge === "disabled" ? "destructive" : badge === "pendingPassword" ? "outline" : "secondary"}>
                            {t.staff[badge]}
                          </Badge>
                        </TableCell>
                        {manage && (
                          <TableCell>
                            <Button variant="ghost" size="icon-sm" aria-label={t.staff.editLabel(m.display_name)} onClick={() => setDialog({ member: m })}>
                              <Pencil size={16} aria-hidden />
                            </Button>
                          </TableCell>
                        )}
                      </TableRow>
                    );
                  })}
            </TableBody>
          </Table>
        )}
      </Card>
      {dialog && (
        <MemberDialog
          member={dialog.member}
          onClose={() => setDialog(null)}
          onCredentials={(c) => setCreds({ ...c, loginUrl })}
        />
      )}
      {creds && <CredentialsDialog creds={creds} onClose={() => setCreds(null)} />}
    </div>
  );
}

function MemberDialog({
  member,
  onClose,
  onCredentials,
}: {
  member?: Member;
  onClose: () => void;
  onCredentials: (c: Credentials) => void;
}) {
  const t = useT();
  const session = useSession();
  const rolesQ = useQuery(rolesQuery);
  const save = useSaveMember();
  const reset = useResetPassword();
  const isNew = !member;
  const [name, setName] = useState(member?.display_name ?? "");
  const [phone, setPhone] = useState(member?.phone ? formatPhone(member.phone) : "");
  const [email, setEmail] = useState(member?.email ?? "");
  const [status, setStatus] = useState<"active" | "disabled">(member?.status === "disabled" ? "disabled" : "active");
  const [assignments, setAssignments] = useState<Assignment[]>(() =>
    member
      ? (member.assignments ?? []).map((a) => ({ role_code: a.role_code, branch_id: a.branch_id ?? null }))
      : [newAssignment(session.branches)],
  );
  // The save's failure and the reset's each keep their own message: the save's stands first.
  const [error, setError] = useState<string | null>(null);
  const [resetError, setResetError] = useState<string | null>(null);
  const roles: Role[] = offeredRoles(rolesQ.data ?? [], session.roles);
  const sensitive = rolesQ.data ? sensitivePermissions(assignments, rolesQ.data) : [];
  const valid = memberFormValid({ name, email, assignments }, isNew);
  const busy = save.isPending || reset.isPending;
  const own = member?.user_id === session.user.id;

  const setAt = (i: number, patch: Partial<Assignment>) =>
    setAssignments((list) => list.map((a, j) => (j === i ? { ...a, ...patch } : a)));

  function submit(e: FormEvent) {
    e.preventDefault();
    if (!valid || busy) return;
    setError(null);
    const onError = (err: unknown) => setError(errorText(err, t.common.error));
    if (member) {
      save.mutate(
        { kind: "update", id: member.id, body: { display_name: name.trim(), phone, status, assignments } },
        { onSuccess: onClose, onError },
      );
    } else {
      save.mutate(
        { kind: "create", body: { display_name: name.trim(), email: email.trim(), phone, assignments } },
        {
          onSuccess: (reply) => {
            onClose();
            onCredentials({
              title: t.staff.created,
              email: reply?.member?.email ?? email.trim(),
              password: reply?.temporary_password ?? "",
            });
          },
          onError,
        },
      );
    }
  }

  function resetPassword() {
    if (!member) return;
    setResetError(null);
    reset.mutate(member.id, {
      onSuccess: (reply) => {
        onClose();
        onCredentials({ title: t.staff.newTempPassword, email: member.email, password: reply?.temporary_password ?? "" });
      },
      onError: (err) => setResetError(errorText(err, t.common.error)),
    });
  }

  return (
    <Dialog open onOpenChange={(o) => !o && !busy && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{member ? member.display_name : t.staff.add}</DialogTitle>
          <DialogDescription>{member ? t.staff.editHint : t.staff.newHint}</DialogDescription>
        </DialogHeader>
        {isNew && <OpenAttempt target="member" />}
        <form className="stack" noValidate onSubmit={submit}>
          <div className="field">
            <Label htmlFor="member-name">{t.staff.fullName}</Label>
            <Input id="member-name" required value={name} onChange={(e) => setName(e.target.value)} autoFocus />
          </div>
          <div className="field">
            <Label htmlFor="member-phone">{t.staff.phone}</Label>
            <PhoneInput id="member-phone" value={phone} onChange={setPhone} />
          </div>
          <div className="field">
            <Label htmlFor="member-email">{t.staff.emailLogin}</Label>
            <Input id="member-email" type="email" required={isNew} disabled={!isNew} value={email} onChange={(e) => setEmail(e.target.value)} />
          </div>
          <fieldset className="stack">
            <legend className="label">{t.staff.rolesBranches}</legend>
            {assignments.map((a, i) => (
              <div key={i} className="assignment-row">
                <div className="field">
                  <Label>{t.staff.role}</Label>
                  <Select value={a.role_code} onValueChange={(v) => setAt(i, { role_code: v })}>
                    <SelectTrigger aria-label={t.staff.role}>
                      <SelectValue>{roleText(t, a.role_code, rolesQ.data?.find((r) => r.code === a.role_code)?.name)}</SelectValue>
                    </SelectTrigger>
                    <SelectContent>
                      {roles.map((r) => (
                        <SelectItem key={r.code} value={r.code}>
                          {roleText(t, r.code, r.name)}
                        </SelectItem>
                      ))}
                    </SelectContent>
                  </Select>
                </div>
                <div className="field">
                  <Label>{t.staff.branch}</Label>
                  <Select value={a.branch_id ?? ALL_BRANCHES} onValueChange={(v) => setAt(i, { branch_id: v === ALL_BRANCHES ? null : v })}>
                    <SelectTrigger aria-label={t.staff.branch}>
                      <SelectValue />
                    </SelectTrigger>
                    <SelectContent>
                      <SelectItem value={ALL_BRANCHES}>{t.common.allBranches}</SelectItem>
                      {session.branches.map((b) => (
                        <SelectItem key={b.id} value={b.id}>
                          {b.name}
                        </SelectItem>
                      ))}
                    </SelectContent>
                  </Select>
                </div>
                <Button
                  type="button"
                  variant="ghost"
                  size="icon"
                  aria-label={t.common.remove}
                  disabled={assignments.length <= 1}
                  onClick={() => setAssignments((list) => list.filter((_, j) => j !== i))}
                >
                  <Trash2 size={16} aria-hidden />
                </Button>
              </div>
            ))}
            <div>
              <Button type="button" variant="outline" size="sm" onClick={() => setAssignments((list) => [...list, newAssignment(session.branches)])}>
                <Plus size={14} aria-hidden />
                {t.staff.addRole}
              </Button>
            </div>
          </fieldset>
          {sensitive.length > 0 && (
            <p className="warning-box small" role="note">
              {t.staff.sensitive(sensitive.map((p) => t.staff.perms[p]).join(", "))}
            </p>
          )}
          {member && (
            <label className="check-row small">
              <input
                type="checkbox"
                checked={status === "disabled"}
                disabled={own}
                onChange={(e) => setStatus(e.target.checked ? "disabled" : "active")}
              />
              {t.staff.disableLogin}
            </label>
          )}
          {error && <p role="alert" className="error-text">{error}</p>}
          {resetError && <p role="alert" className="error-text">{resetError}</p>}
          <DialogFooter>
            {member && (
              <Button type="button" variant="outline" disabled={reset.isPending} onClick={resetPassword}>
                <KeyRound size={16} aria-hidden />
                {t.staff.resetPassword}
              </Button>
            )}
            <Button type="submit" disabled={!valid || save.isPending}>
              {member ? t.common.save : t.staff.create}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
