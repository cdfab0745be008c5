import { describe, expect, it } from "vitest";
import { loginAddress } from "../login-address";
import { memberBadge, memberFormValid, newAssignment, offeredRoles, sensitivePermissions, type Role } from "../roles";

const ROLES: Role[] = [
  { code: "owner", name: "Owner", permissions: ["pos.price.override", "members.manage", "payroll.pay", "reports.read"] },
  { code: "manager", name: "Manager", permissions: ["returns.create_without_receipt", "reports.read"] },
  { code: "cashier", name: "Cashier", permissions: ["pos.sell"] },
];

describe("sensitivePermissions", () => {
  it.each([
    ["a cashier grants none", [{ role_code: "cashier", branch_id: "b-1" }], []],
    ["the owner's, in the warning's order", [{ role_code: "owner", branch_id: null }], ["payroll.pay", "members.manage", "pos.price.override"]],
    [
      "two roles together, each right once",
      [{ role_code: "manager", branch_id: "b-1" }, { role_code: "owner", branch_id: null }, { role_code: "manager", branch_id: "b-2" }],
      ["payroll.pay", "members.manage", "returns.create_without_receipt", "pos.price.override"],
    ],
    ["a role the server did not list", [{ role_code: "auditor", branch_id: null }], []],
  ])("%s", (_n, assignments, want) => {
    expect(sensitivePermissions(assignments, ROLES)).toEqual(want);
  });
});

describe("offeredRoles", () => {
  it("offers the owner's role to an owner only", () => {
    expect(offeredRoles(ROLES, ["manager"]).map((r) => r.code)).toEqual(["manager", "cashier"]);
    expect(offeredRoles(ROLES, ["manager", "owner"]).map((r) => r.code)).toEqual(["owner", "manager", "cashier"]);
  });
});

describe("the member dialog", () => {
  it("starts a new assignment as a cashier of the first branch, or of every branch without one", () => {
    expect(newAssignment([{ id: "b-1" }, { id: "b-2" }])).toEqual({ role_code: "cashier", branch_id: "b-1" });
    expect(newAssignment([])).toEqual({ role_code: "cashier", branch_id: null });
  });

  it.each([
    ["a complete new account", { name: " Ali ", email: "ali@x.uz" }, 1, true, true],
    ["a new e-mail without the at sign", { name: "Ali", email: "ali.x.uz" }, 1, true, false],
    ["an edit ignores the e-mail", { name: "Ali", email: "" }, 1, false, true],
    ["a blank name", { name: "  ", email: "ali@x.uz" }, 1, true, false],
    ["no assignment", { name: "Ali", email: "ali@x.uz" }, 0, true, false],
  ])("%s", (_n, f, n, isNew, want) => {
    const assignments = Array.from({ length: n }, () => ({ role_code: "cashier", branch_id: null }));
    expect(memberFormValid({ ...f, assignments }, isNew)).toBe(want);
  });

  it.each([
    [{ status: "disabled", must_change_password: true }, "disabled"],
    [{ status: "active", must_change_password: true }, "pendingPassword"],
    [{ status: "active", must_change_password: false }, "active"],
    [{}, "active"],
  ])("badge of %j is %s", (m, want) => {
    expect(memberBadge(m)).toBe(want);
  });
});

describe("loginAddress", () => {
  it.each([
    ["a browser names its own origin", false, undefined, "https://dokon.pelvarok.uz"],
    ["the till names the paired shop", true, { device: { base_url: "https://nonvoy.pelvarok.uz" }, last_base_url: null }, "https://nonvoy.pelvarok.uz"],
    ["an unpaired till names the last shop", true, { device: null, last_base_url: "https://eski.pelvarok.uz" }, "https://eski.pelvarok.uz"],
    ["a till that knows none names nothing", true, undefined, undefined],
  ])("%s", (_n, inShell, status, want) => {
    const origin = inShell ? "zaviv://localhost" : "https://dokon.pelvarok.uz";
    expect(loginAddress(inShell, status, origin)).toBe(want);
  });
});
