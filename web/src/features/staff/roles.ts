/* What the staff screen derives from roles: the rights worth a warning and the roles offered. */

/** In the order the warning names them. */
export const SENSITIVE_PERMISSIONS = [
  "payroll.pay",
  "finance.write",
  "members.manage",
  "returns.create_without_receipt",
  "pos.price.override",
] as const;
export type SensitivePermission = (typeof SENSITIVE_PERMISSIONS)[number];

export interface Role {
  code: string;
  name: string;
  permissions: string[];
}

export interface Assignment {
  role_code: string;
  branch_id: string | null;
}

/** The sensitive rights that the chosen roles grant together, in the warning's order. */
export function sensitivePermissions(assignments: readonly Assignment[], roles: readonly Role[]): SensitivePermission[] {
  const granted = new Set<string>();
  for (const a of assignments) {
    const role = roles.find((r) => r.code === a.role_code);
    for (const p of Array.isArray(role?.permissions) ? role.permissions : []) granted.add(p);
  }
  return SENSITIVE_PERMISSIONS.filter((p) => granted.has(p));
}

/** Only an owner may hand out the owner's role. */
export function offeredRoles(roles: readonly Role[], sessionRoles: readonly string[]): Role[] {
  const owner = sessionRoles.includes("owner");
  return roles.filter((r) => owner || r.code !== "owner");
}

/** A new assignment: a cashier in the session's first branch (every branch when it has none). */
export function newAssignment(branches: readonly { id: string }[]): Assignment {
  return { role_code: "cashier", branch_id: branches[0]?.id ?? null };
}

export type MemberBadge = "disabled" | "pendingPassword" | "active";

export function memberBadge(m: { status?: string; must_change_password?: boolean }): MemberBadge {
  if (m.status === "disabled") return "disabled";
  if (m.must_change_password) return "pendingPassword";
  return "active";
}

export interface MemberForm {
  name: string;
  email: string;
  assignments: readonly Assignment[];
}

export function memberFormValid(form: MemberForm, isNew: boolean): boolean {
  return form.name.trim() !== "" && form.assignments.length > 0 && (!isNew || form.email.includes("@"));
}
